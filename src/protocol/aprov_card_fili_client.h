#pragma once
// The approval screens' calls of PLA07600.rdmAprovCardFili, typed: each takes the method's
// arguments as plain values (the operator's code comes from the caller's session) and gives
// its answer read into plain values and packets. An answer of another form throws through
// Caller::unexpectedAnswer; a refused call throws as the Caller does.

#include "protocol/aprov_card_fili.h"
#include "protocol/caller.h"

#include <QDateTime>
#include <QStringList>

namespace protocol::aprov_card_fili {

using protocol::PacketResult;

// getParametros: the branch's planning parameters, or the text that says why there are none.
struct Parametros {
    bool refused = false; // the branch has no parameters: refusal says so
    QString refusal;
    PacketResult parameters; // CDTIPOCUSTO
    QString costTypeName;
};

// GetDadosEmail
struct DadosEmail {
    PacketResult sender;
    PacketResult recipients;
};

// GetCustoMedio: the calculation's number (10 characters), or a text to show instead.
struct CustoMedio {
    QString number;
    PacketResult costs;
};

// confirmar
struct Confirmacao {
    QString status;    // "" done, "DATA_LIMITE", or a text to show
    PacketResult rows; // as they now stand
    bool refusedForRestrictions = false;
};

// GetDetalheCusto
struct DetalheCusto {
    PacketResult summary;
    PacketResult days;
    PacketResult products;
    PacketResult unpriced;
};

// GetAlteracoesCardapio
struct Alteracoes {
    QDateTime approvedAt; // invalid: the branch has not approved the menu
    QString approvedBy;
    PacketResult changes;
};

class AprovCardFiliClient {
public:
    explicit AprovCardFiliClient(Caller &caller) : m_caller(caller) {}

    bool verificaAcessoOper();
    Parametros getParametros(const QString &branch, const QString &language);
    PacketResult GetGrupFili();
    // allOrNone "T" or empty; group filled out to 10 characters
    PacketResult getFilial(const QString &allOrNone, const QString &group);
    PacketResult getMesCardapio(const QString &branches, const QString &services);
    PacketResult getDados(const QString &branches, const QString &services, QDate month);
    bool GetRestricoes(const QString &branch, const QString &service, QDate month);
    PacketResult GetDetalheRestricoes(const QString &branch, const QString &service, QDate month);
    PacketResult GetParamPlaneja(const QString &branch);
    PacketResult getAutorizacao(const QString &scheme);
    DadosEmail GetDadosEmail(const QString &branch);
    PacketResult GetVdOperadores(const QString &operatorCode, const QString &branch);
    // the registration's number
    qint64 EnviaEmailMatriz(const QString &branch, const QString &sender, const wire::DataPacket &recipients,
                            const QString &subject, const QString &text, bool bySmtp);
    void ApagaInfoEmail(qint64 registration);
    // joining: the number of the session's calculation the rows join, or empty for a new one
    CustoMedio GetCustoMedio(const QString &branches, const QString &services, QDate first, QDate last,
                             const QString &costType, const QString &joining = {});
    // empty when done, else the text to show
    QString DelConsplan();
    // rows null: the general observation alone
    Confirmacao confirmar(const QString &branches, const QString &pendingPairs, QDate month, const QString &observation,
                          const wire::DataPacket *rows, const QString &calculation, const QString &costType,
                          const QString &restrictionFlag);
    PacketResult cancelar(const QString &branches, const QString &services, QDate month, const QString &observation,
                          const wire::DataPacket *rows);
    // the branch-plus-service codes of the menus that break a restriction
    QStringList GetRestricoesMes(const QString &branches, const QString &services, QDate month);
    DetalheCusto GetDetalheCusto(const QString &branch, const QString &service, QDate month, const QString &costType);
    Alteracoes GetAlteracoesCardapio(const QString &branch, const QString &service, QDate month);
    // delegations of branch approvals
    PacketResult GetDelegacoes();
    PacketResult GetFiliaisDelegaveis(const QString &delegator);
    // the new delegation's number; branches "T" or "_0002_0003_"
    qint64 CriaDelegacao(const QString &delegator, const QString &substitute, QDate first, QDate last,
                         const QString &branches, const QString &reason);
    void EncerraDelegacao(qint64 number);

private:
    Caller &m_caller;
};

} // namespace protocol::aprov_card_fili
