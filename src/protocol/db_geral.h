#pragma once
// Sys00000.rdmDBGeral: the host's database module through the server.

#include "protocol/method.h"

namespace protocol::db_geral {

inline constexpr char Module[] = "Sys00000.rdmDBGeral";

inline constexpr int KeySize = 80;
inline constexpr int QuerySize = 20000;
inline constexpr int FileNameSize = 40;
inline constexpr int DefinitionSize = 200000;

// statement key, [name, value] pairs
struct AbreConsulta : MethodOf<Module, Text<KeySize>, AnyValue> {
    static constexpr const char *name = "AbreConsulta";
};
// query text of a report definition, [name, value] pairs
struct AbreConsultaRelatorio : MethodOf<Module, Text<QuerySize>, AnyValue> {
    static constexpr const char *name = "AbreConsultaRelatorio";
};
// file name, definition
struct GravaRelatorio : MethodOf<Module, Text<FileNameSize>, Text<DefinitionSize>> {
    static constexpr const char *name = "GravaRelatorio";
};

using Methods = std::tuple<AbreConsulta, AbreConsultaRelatorio, GravaRelatorio>;

} // namespace protocol::db_geral
