#pragma once
// PLA07600.rdmAprovCardFili, the remote data module of the approval screens: its methods and
// their arguments (docs/protocol.md says what each answers).

#include "protocol/method.h"

namespace protocol::aprov_card_fili {

inline constexpr char Module[] = "PLA07600.rdmAprovCardFili";

// A "T" or "_"-delimited branch or service list: up to the service list of 100,000 menus ("_"
// and nine characters each), the most a company is planned to hold in one month.
inline constexpr int MaxListLength = 100000 * 10 + 1;
inline constexpr int GeneralObservationSize = 2000; // CARDMES.DSGERAPROCARDFILI
// the field sizes of the mail registration
inline constexpr int EmailAddressSize = 100;
inline constexpr int EmailSubjectSize = 200;
inline constexpr int EmailTextSize = 4000;
inline constexpr int DelegationReasonSize = 200; // DELEGACAO.DSMOTIVO

using BranchList = Text<MaxListLength>;
using ServiceList = Text<MaxListLength>;
using Branch = Text<4>;
using Service = Text<5>;
using CostType = Text<2>;
using CalculationNumber = Text<10>;

// the operator's access to the approval screen
struct verificaAcessoOper : MethodOf<Module, Operator> {
    static constexpr const char *name = "verificaAcessoOper";
};
// branch, language
struct getParametros : MethodOf<Module, Branch, Text<10>> {
    static constexpr const char *name = "getParametros";
};
struct GetGrupFili : MethodOf<Module> {
    static constexpr const char *name = "GetGrupFili";
};
// "T" or empty, group, operator
struct getFilial : MethodOf<Module, AllOrNone, Text<10>, Operator> {
    static constexpr const char *name = "getFilial";
};
struct getMesCardapio : MethodOf<Module, BranchList, ServiceList, Operator> {
    static constexpr const char *name = "getMesCardapio";
};
// branches, services, month
struct getDados : MethodOf<Module, BranchList, ServiceList, Date, Operator> {
    static constexpr const char *name = "getDados";
};
// branch, service, month
struct GetRestricoes : MethodOf<Module, Branch, Service, Date> {
    static constexpr const char *name = "GetRestricoes";
};
struct GetDetalheRestricoes : MethodOf<Module, Branch, Service, Date> {
    static constexpr const char *name = "GetDetalheRestricoes";
};
struct GetParamPlaneja : MethodOf<Module, Branch> {
    static constexpr const char *name = "GetParamPlaneja";
};
// the release scheme's code
struct getAutorizacao : MethodOf<Module, Text<4>> {
    static constexpr const char *name = "getAutorizacao";
};
struct GetDadosEmail : MethodOf<Module, Branch, Operator> {
    static constexpr const char *name = "GetDadosEmail";
};
// operator looked up, branch
struct GetVdOperadores : MethodOf<Module, Text<12>, Branch> {
    static constexpr const char *name = "GetVdOperadores";
};
// branch, operator, sender's address, recipients, subject, text, by SMTP
struct EnviaEmailMatriz : MethodOf<Module, Branch, Operator, Text<EmailAddressSize>, Packet, Text<EmailSubjectSize>,
                                   Text<EmailTextSize>, Boolean> {
    static constexpr const char *name = "EnviaEmailMatriz";
};
// the registration's number
struct ApagaInfoEmail : MethodOf<Module, Integer> {
    static constexpr const char *name = "ApagaInfoEmail";
};
// branches, services, first and last day, operator, cost type
// branches, services, first and last day, operator, cost type, then optionally the number of
// the session's calculation the rows join (a long list sent in parts)
struct GetCustoMedio : MethodOf<Module, BranchList, ServiceList, Date, Date, Operator, CostType, Rest> {
    static constexpr const char *name = "GetCustoMedio";
};
struct DelConsplan : MethodOf<Module> {
    static constexpr const char *name = "DelConsplan";
};
// operator, password, right
struct Autoriza : MethodOf<Module, Text<12>, Text<1024>, Text<30>> {
    static constexpr const char *name = "Autoriza";
};
// branches, pending pairs, month, general observation, rows or null, calculation number,
// cost type, restriction flag, operator
struct confirmar : MethodOf<Module, BranchList, ServiceList, Date, Text<GeneralObservationSize>, PacketOrNull,
                            CalculationNumber, CostType, YesNo, Operator> {
    static constexpr const char *name = "confirmar";
};
// branches, services, month, general observation, rows or null, operator
struct cancelar
    : MethodOf<Module, BranchList, ServiceList, Date, Text<GeneralObservationSize>, PacketOrNull, Operator> {
    static constexpr const char *name = "cancelar";
};
// additions beside the approval flow
struct GetRestricoesMes : MethodOf<Module, BranchList, ServiceList, Date> {
    static constexpr const char *name = "GetRestricoesMes";
};
// branch, service, month, cost type
struct GetDetalheCusto : MethodOf<Module, Branch, Service, Date, CostType> {
    static constexpr const char *name = "GetDetalheCusto";
};

// branch, service, month: the menu's changes since the branch approved it
struct GetAlteracoesCardapio : MethodOf<Module, Branch, Service, Date> {
    static constexpr const char *name = "GetAlteracoesCardapio";
};

// delegations of branch approvals
struct GetDelegacoes : MethodOf<Module> {
    static constexpr const char *name = "GetDelegacoes";
};
// delegator: the branches they may delegate
struct GetFiliaisDelegaveis : MethodOf<Module, Text<12>> {
    static constexpr const char *name = "GetFiliaisDelegaveis";
};
// delegator, substitute, first day, last day, branches ("T" or "_0002_0003_"), reason
struct CriaDelegacao : MethodOf<Module, Text<12>, Text<12>, Date, Date, BranchList, Text<DelegationReasonSize>> {
    static constexpr const char *name = "CriaDelegacao";
};
// number
struct EncerraDelegacao : MethodOf<Module, Integer> {
    static constexpr const char *name = "EncerraDelegacao";
};

using Methods = std::tuple<verificaAcessoOper, getParametros, GetGrupFili, getFilial, getMesCardapio, getDados,
                           GetRestricoes, GetDetalheRestricoes, GetParamPlaneja, getAutorizacao, GetDadosEmail,
                           GetVdOperadores, EnviaEmailMatriz, ApagaInfoEmail, GetCustoMedio, DelConsplan, Autoriza,
                           confirmar, cancelar, GetRestricoesMes, GetDetalheCusto, GetAlteracoesCardapio, GetDelegacoes,
                           GetFiliaisDelegaveis, CriaDelegacao, EncerraDelegacao>;

} // namespace protocol::aprov_card_fili
