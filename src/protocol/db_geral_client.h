#pragma once
// Sys00000.rdmDBGeral's calls, typed (see aprov_card_fili_client.h for the conventions).

#include "protocol/caller.h"
#include "protocol/db_geral.h"

namespace protocol::db_geral {

class DbGeralClient {
public:
    explicit DbGeralClient(Caller &caller) : m_caller(caller) {}

    // values: [name, value] pairs, one for each parameter of the text
    PacketResult AbreConsulta(const QString &key, const wire::Value &values)
    {
        return packetCall<db_geral::AbreConsulta>(m_caller, key, values);
    }
    PacketResult AbreConsultaRelatorio(const QString &query, const wire::Value &values)
    {
        return packetCall<db_geral::AbreConsultaRelatorio>(m_caller, query, values);
    }
    void GravaRelatorio(const QString &fileName, const QString &definition)
    {
        callDeclared<db_geral::GravaRelatorio>(m_caller, fileName, definition);
    }

private:
    Caller &m_caller;
};

} // namespace protocol::db_geral
