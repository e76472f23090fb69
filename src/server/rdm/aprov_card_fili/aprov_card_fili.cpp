/*
 * Ties the remote methods of the approval screen to their handlers and hands the whole table to
 * the dispatcher. Each entry pairs a description from the protocol header with a function from one
 * of the topic headers, and the braces carry options for that method alone. Nothing is computed
 * here: a call reaches a handler only through its entry, so a new handler stays unreachable until
 * it is bound in this table.
 */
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

#include "protocol/aprov_card_fili.h"

#include <memory>

namespace server {

void registerAprovCardFili(Dispatcher &dispatcher)
{
    using namespace aprov_card_fili;
    // the release grant's operators may not exist: an unknown one costs a full verification
    const auto passwords = std::make_shared<crypto::PasswordVerifier>();
    namespace am = protocol::aprov_card_fili;
    // Autoriza takes the password verifier as an extra first argument. bind_front stores its own
    // copy of the shared pointer in the entry, so the verifier outlives this function and calls to
    // Autoriza share the one object. An entry without braces runs with the default options:
    // confirmar and cancelar, for example, must not be given readsOnly, as they store changes.
    const Method methods[] = {
        bind<am::verificaAcessoOper>(verificaAcessoOper, {.quick = true}),
        bind<am::getParametros>(getParametros, {.quick = true}),
        bind<am::GetGrupFili>(GetGrupFili),
        bind<am::getFilial>(getFilial),
        bind<am::getMesCardapio>(getMesCardapio, {.readsOnly = true}),
        bind<am::getDados>(getDados, {.readsOnly = true}),
        bind<am::GetRestricoes>(GetRestricoes),
        bind<am::GetDetalheRestricoes>(GetDetalheRestricoes),
        bind<am::GetParamPlaneja>(GetParamPlaneja, {.quick = true}),
        bind<am::getAutorizacao>(getAutorizacao, {.quick = true}),
        bind<am::GetDadosEmail>(GetDadosEmail),
        bind<am::GetVdOperadores>(GetVdOperadores),
        bind<am::EnviaEmailMatriz>(EnviaEmailMatriz),
        bind<am::ApagaInfoEmail>(ApagaInfoEmail),
        bind<am::GetCustoMedio>(GetCustoMedio),
        bind<am::DelConsplan>(DelConsplan),
        bind<am::Autoriza>(std::bind_front(&Autoriza, passwords), {.verifiesPassword = true}),
        bind<am::confirmar>(confirmar),
        bind<am::cancelar>(cancelar),
        // additions beside the approval flow
        bind<am::GetRestricoesMes>(GetRestricoesMes),
        bind<am::GetDetalheCusto>(GetDetalheCusto),
        bind<am::GetAlteracoesCardapio>(GetAlteracoesCardapio),
        bind<am::GetDelegacoes>(GetDelegacoes),
        bind<am::GetFiliaisDelegaveis>(GetFiliaisDelegaveis, {.quick = true}),
        bind<am::CriaDelegacao>(CriaDelegacao),
        bind<am::EncerraDelegacao>(EncerraDelegacao),
    };
    dispatcher.add(methods);
}

} // namespace server
