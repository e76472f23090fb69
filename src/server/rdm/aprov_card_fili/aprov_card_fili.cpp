#include "server/rdm/aprov_card_fili/aprov_card_fili.h"

#include "server/rdm/aprov_card_fili/additions.h"
#include "server/rdm/aprov_card_fili/approval.h"
#include "server/rdm/aprov_card_fili/aprov_card_read.h"
#include "server/rdm/aprov_card_fili/cost_calculation.h"
#include "server/rdm/aprov_card_fili/delegation.h"
#include "server/rdm/aprov_card_fili/email_registration.h"
#include "server/rdm/aprov_card_fili/menu_changes.h"
#include "server/rdm/aprov_card_fili/release_grant.h"
#include "server/rdm/common/branch_access.h"

#include "server/call/dispatcher.h"

#include <memory>

namespace server {

namespace {

constexpr qsizetype MaxListLength = 100000;  // a "T" or "_"-delimited branch or service list
constexpr int GeneralObservationSize = 2000;  // CARDMES.DSGERAPROCARDFILI
// the field sizes of the mail registration (docs/protocol.md)
constexpr int EmailAddressSize = 100;
constexpr int EmailSubjectSize = 200;
constexpr int EmailTextSize = 4000;
constexpr int DelegationReasonSize = 200;  // DELEGACAO.DSMOTIVO

} // namespace

void registerAprovCardFili(Dispatcher &dispatcher)
{
    using namespace aprov_card_fili;
    const QString module = QString::fromLatin1(modules::AprovCardModule);
    // the release grant's operators may not exist: an unknown one costs a full verification
    const auto passwords = std::make_shared<crypto::PasswordVerifier>();
    const Method methods[] = {
        {.module = module, .method = QStringLiteral("verificaAcessoOper"),
         .rules = {arg::operatorCode()},
         .handler = verificaAcessoOper, .needsSession = true, .quick = true},
        {.module = module, .method = QStringLiteral("getParametros"),
         .rules = {arg::text(4), arg::text(10)},
         .handler = getParametros, .needsSession = true, .quick = true},
        {.module = module, .method = QStringLiteral("GetGrupFili"),
         .rules = {},
         .handler = GetGrupFili, .needsSession = true, .quick = false},
        {.module = module, .method = QStringLiteral("getFilial"),
         .rules = {arg::oneOf({QStringLiteral("T"), QString()}), arg::text(10), arg::operatorCode()},
         .handler = getFilial, .needsSession = true, .quick = false},
        {.module = module, .method = QStringLiteral("getMesCardapio"),
         .rules = {arg::text(MaxListLength), arg::text(MaxListLength), arg::operatorCode()},
         .handler = getMesCardapio, .needsSession = true, .quick = false},
        {.module = module, .method = QStringLiteral("getDados"),
         .rules = {arg::text(MaxListLength), arg::text(MaxListLength), arg::date(), arg::operatorCode()},
         .handler = getDados, .needsSession = true, .quick = false},
        {.module = module, .method = QStringLiteral("GetRestricoes"),
         .rules = {arg::text(4), arg::text(5), arg::date()},
         .handler = GetRestricoes, .needsSession = true, .quick = false},
        {.module = module, .method = QStringLiteral("GetDetalheRestricoes"),
         .rules = {arg::text(4), arg::text(5), arg::date()},
         .handler = GetDetalheRestricoes, .needsSession = true, .quick = false},
        {.module = module, .method = QStringLiteral("GetParamPlaneja"),
         .rules = {arg::text(4)},
         .handler = GetParamPlaneja, .needsSession = true, .quick = true},
        {.module = module, .method = QStringLiteral("getAutorizacao"),
         .rules = {arg::text(4)},
         .handler = getAutorizacao, .needsSession = true, .quick = true},
        {.module = module, .method = QStringLiteral("GetDadosEmail"),
         .rules = {arg::text(4), arg::operatorCode()},
         .handler = GetDadosEmail, .needsSession = true, .quick = false},
        {.module = module, .method = QStringLiteral("GetVdOperadores"),
         .rules = {arg::text(12), arg::text(4)},
         .handler = GetVdOperadores, .needsSession = true, .quick = false},
        {.module = module, .method = QStringLiteral("EnviaEmailMatriz"),
         .rules = {arg::text(4), arg::operatorCode(), arg::text(EmailAddressSize), arg::packet(), arg::text(EmailSubjectSize),
                   arg::text(EmailTextSize), arg::boolean()},
         .handler = EnviaEmailMatriz, .needsSession = true, .quick = false},
        {.module = module, .method = QStringLiteral("ApagaInfoEmail"),
         .rules = {arg::integer()},
         .handler = ApagaInfoEmail, .needsSession = true, .quick = false},
        {.module = module, .method = QStringLiteral("GetCustoMedio"),
         .rules = {arg::text(MaxListLength), arg::text(MaxListLength), arg::date(), arg::date(), arg::operatorCode(),
                   arg::text(2)},
         .handler = GetCustoMedio, .needsSession = true, .quick = false},
        {.module = module, .method = QStringLiteral("DelConsplan"),
         .rules = {},
         .handler = DelConsplan, .needsSession = true, .quick = false},
        {.module = module, .method = QStringLiteral("Autoriza"),
         .rules = {arg::text(12), arg::text(1024), arg::text(30)},
         .handler = std::bind_front(&Autoriza, passwords), .needsSession = true, .quick = false,
         .verifiesPassword = true},
        {.module = module, .method = QStringLiteral("confirmar"),
         .rules = {arg::text(MaxListLength), arg::text(MaxListLength), arg::date(), arg::text(GeneralObservationSize),
                   arg::packetOrNull(), arg::text(10), arg::text(2), arg::oneOf({QStringLiteral("S"), QStringLiteral("N")}),
                   arg::operatorCode()},
         .handler = confirmar, .needsSession = true, .quick = false},
        {.module = module, .method = QStringLiteral("cancelar"),
         .rules = {arg::text(MaxListLength), arg::text(MaxListLength), arg::date(), arg::text(GeneralObservationSize),
                   arg::packetOrNull(), arg::operatorCode()},
         .handler = cancelar, .needsSession = true, .quick = false},
        // additions beside the approval flow
        {.module = module, .method = QStringLiteral("GetRestricoesMes"),
         .rules = {arg::text(MaxListLength), arg::text(MaxListLength), arg::date()},
         .handler = GetRestricoesMes, .needsSession = true, .quick = false},
        {.module = module, .method = QStringLiteral("GetDetalheCusto"),
         .rules = {arg::text(4), arg::text(5), arg::date(), arg::text(2)},
         .handler = GetDetalheCusto, .needsSession = true, .quick = false},
        {.module = module, .method = QStringLiteral("GetAlteracoesCardapio"),
         .rules = {arg::text(4), arg::text(5), arg::date()},
         .handler = GetAlteracoesCardapio, .needsSession = true, .quick = false},
        {.module = module, .method = QStringLiteral("GetDelegacoes"),
         .rules = {},
         .handler = GetDelegacoes, .needsSession = true, .quick = false},
        {.module = module, .method = QStringLiteral("GetFiliaisDelegaveis"),
         .rules = {arg::text(12)},
         .handler = GetFiliaisDelegaveis, .needsSession = true, .quick = true},
        {.module = module, .method = QStringLiteral("CriaDelegacao"),
         .rules = {arg::text(12), arg::text(12), arg::date(), arg::date(), arg::text(MaxListLength), arg::text(DelegationReasonSize)},
         .handler = CriaDelegacao, .needsSession = true, .quick = false},
        {.module = module, .method = QStringLiteral("EncerraDelegacao"),
         .rules = {arg::integer()},
         .handler = EncerraDelegacao, .needsSession = true, .quick = false},
    };
    dispatcher.add(methods);
}

} // namespace server
