/*
 * Turns calls to the approval module's remote methods into typed C++ calls. Each method passes its
 * arguments through m_caller, and the answer is unpacked into Qt values, a PacketResult or a small
 * result struct. Methods that answer with a single packet mostly go through packetCall; the others
 * make the call first and then test the answer's shape with arrayAnswer, packetAnswer or a type
 * check before taking it apart. Where a declaration asks for the Operator, the code comes from
 * m_caller and not from the method's own arguments.
 */
#include "protocol/aprov_card_fili_client.h"

namespace protocol::aprov_card_fili {

namespace {

// Gives callers an empty string for a null, so they need no separate null case.
QString textOrEmpty(const wire::Value &v) { return v.isNull() ? QString() : v.toText(); }

} // namespace

bool AprovCardFiliClient::verificaAcessoOper()
{
    return callDeclared<aprov_card_fili::verificaAcessoOper>(m_caller, m_caller.operatorCode()).toBool();
}

Parametros AprovCardFiliClient::getParametros(const QString &branch, const QString &language)
{
    using M = aprov_card_fili::getParametros;
    const wire::Value answer = callDeclared<M>(m_caller, branch, language);
    Parametros p;
    // A text in place of the array is a refusal, and that text is its reason. The parameters and
    // the cost type name are then left at their defaults, so callers have to look at refused
    // first.
    if (answer.isText()) {
        p.refused = true;
        p.refusal = answer.toText();
        return p;
    }
    const wire::ValueList &parts = arrayAnswer(m_caller, nameOf<M>(), answer, 2);
    packetAnswer(m_caller, nameOf<M>(), parts[0]);
    p.parameters = PacketResult(parts[0]);
    p.costTypeName = parts[1].toText();
    return p;
}

PacketResult AprovCardFiliClient::GetGrupFili() { return packetCall<aprov_card_fili::GetGrupFili>(m_caller); }

PacketResult AprovCardFiliClient::getFilial(const QString &allOrNone, const QString &group)
{
    return packetCall<aprov_card_fili::getFilial>(m_caller, allOrNone, group, m_caller.operatorCode());
}

PacketResult AprovCardFiliClient::getMesCardapio(const QString &branches, const QString &services)
{
    // Both lists follow the declared form: "T", or codes between underscores, as in "_0002_0003_"
    // for branches 0002 and 0003.
    return packetCall<aprov_card_fili::getMesCardapio>(m_caller, branches, services, m_caller.operatorCode());
}

PacketResult AprovCardFiliClient::getDados(const QString &branches, const QString &services, QDate month)
{
    return packetCall<aprov_card_fili::getDados>(m_caller, branches, services, month, m_caller.operatorCode());
}

bool AprovCardFiliClient::GetRestricoes(const QString &branch, const QString &service, QDate month)
{
    using M = aprov_card_fili::GetRestricoes;
    const wire::Value broken = callDeclared<M>(m_caller, branch, service, month);
    // Only a real boolean is accepted, so that a null or a text is not read as a verdict on the
    // restrictions.
    if (broken.type() != wire::Value::Type::Bool)
        unexpected(m_caller, nameOf<M>(), broken);
    return broken.toBool();
}

PacketResult AprovCardFiliClient::GetDetalheRestricoes(const QString &branch, const QString &service, QDate month)
{
    return packetCall<aprov_card_fili::GetDetalheRestricoes>(m_caller, branch, service, month);
}

PacketResult AprovCardFiliClient::GetParamPlaneja(const QString &branch)
{
    return packetCall<aprov_card_fili::GetParamPlaneja>(m_caller, branch);
}

PacketResult AprovCardFiliClient::getAutorizacao(const QString &scheme)
{
    return packetCall<aprov_card_fili::getAutorizacao>(m_caller, scheme);
}

DadosEmail AprovCardFiliClient::GetDadosEmail(const QString &branch)
{
    using M = aprov_card_fili::GetDadosEmail;
    const wire::Value answer = callDeclared<M>(m_caller, branch, m_caller.operatorCode());
    const wire::ValueList &parts = arrayAnswer(m_caller, nameOf<M>(), answer, 2);
    // Both parts are tested before either is wrapped, so a result is built only after the two
    // checks.
    packetAnswer(m_caller, nameOf<M>(), parts[0]);
    packetAnswer(m_caller, nameOf<M>(), parts[1]);
    return {PacketResult(parts[0]), PacketResult(parts[1])};
}

PacketResult AprovCardFiliClient::GetVdOperadores(const QString &operatorCode, const QString &branch)
{
    // The operator here is the one being looked up, given by the caller, and not the session's own
    // code.
    return packetCall<aprov_card_fili::GetVdOperadores>(m_caller, operatorCode, branch);
}

qint64 AprovCardFiliClient::EnviaEmailMatriz(const QString &branch, const QString &sender,
                                             const wire::DataPacket &recipients, const QString &subject,
                                             const QString &text, bool bySmtp)
{
    using M = aprov_card_fili::EnviaEmailMatriz;
    const wire::Value answer =
        callDeclared<M>(m_caller, branch, m_caller.operatorCode(), sender, recipients, subject, text, bySmtp);
    // The number comes as the first element of an array, unlike CriaDelegacao, whose answer is the
    // number itself.
    return arrayAnswer(m_caller, nameOf<M>(), answer, 1)[0].toInteger();
}

void AprovCardFiliClient::ApagaInfoEmail(qint64 registration)
{
    callDeclared<aprov_card_fili::ApagaInfoEmail>(m_caller, registration);
}

CustoMedio AprovCardFiliClient::GetCustoMedio(const QString &branches, const QString &services, QDate first, QDate last,
                                              const QString &costType, const QString &joining)
{
    using M = aprov_card_fili::GetCustoMedio;
    // the declared arguments, then the optional number (the declaration's Rest)
    wire::ValueList args{branches, services, first, last, m_caller.operatorCode(), costType};
    // Without a calculation to join, six arguments go out; with one, its number goes as the
    // seventh. An empty string is not sent in its place, so the server can tell the two cases
    // apart by the count.
    if (!joining.isEmpty())
        args.push_back(joining);
    // Called with a ready list because the number of arguments varies. Unlike the callDeclared
    // calls, the list above has to be kept by hand in the order and types that GetCustoMedio
    // declares.
    const wire::Value answer = m_caller.call(nameOf<M>(), args);
    const wire::ValueList &parts = arrayAnswer(m_caller, nameOf<M>(), answer, 2);
    // The cost rows are required and their absence is reported with its own message, while the
    // first part may be null and then comes back as an empty text.
    if (!parts[1].isPacket())
        unexpected(m_caller, nameOf<M>(), answer,
                   QStringLiteral("O servidor respondeu %1 sem as linhas de custo.").arg(nameOf<M>()));
    return {textOrEmpty(parts[0]), PacketResult(parts[1])};
}

// A null answer comes back as an empty text.
QString AprovCardFiliClient::DelConsplan() { return textOrEmpty(callDeclared<aprov_card_fili::DelConsplan>(m_caller)); }

Confirmacao AprovCardFiliClient::confirmar(const QString &branches, const QString &pendingPairs, QDate month,
                                           const QString &observation, const wire::DataPacket *rows,
                                           const QString &calculation, const QString &costType,
                                           const QString &restrictionFlag)
{
    using M = aprov_card_fili::confirmar;
    // rows may be null, which the declaration allows as PacketOrNull; the session's operator goes
    // last, after the restriction flag.
    const wire::Value answer = callDeclared<M>(m_caller, branches, pendingPairs, month, observation, rows, calculation,
                                               costType, restrictionFlag, m_caller.operatorCode());
    const wire::ValueList &parts = arrayAnswer(m_caller, nameOf<M>(), answer, 3);
    // Only an exact "S" in the third part gives true; a null, an empty text or any other letter
    // gives false. The second part is wrapped as it comes, without packetAnswer.
    return {textOrEmpty(parts[0]), PacketResult(parts[1]), textOrEmpty(parts[2]) == QLatin1String("S")};
}

PacketResult AprovCardFiliClient::cancelar(const QString &branches, const QString &services, QDate month,
                                           const QString &observation, const wire::DataPacket *rows)
{
    using M = aprov_card_fili::cancelar;
    const wire::Value answer =
        callDeclared<M>(m_caller, branches, services, month, observation, rows, m_caller.operatorCode());
    // with rows the answer is read into the grid; without, it is not used
    if (rows)
        packetAnswer(m_caller, nameOf<M>(), answer);
    // When rows is null the answer is wrapped untested, so a caller that sent no rows should not
    // read data from the result.
    return PacketResult(answer);
}

QStringList AprovCardFiliClient::GetRestricoesMes(const QString &branches, const QString &services, QDate month)
{
    const wire::Value answer = callDeclared<aprov_card_fili::GetRestricoesMes>(m_caller, branches, services, month);
    QStringList codes;
    // The codes keep the server's order and any repeats; an empty array gives an empty list.
    for (const wire::Value &code : answer.toArray())
        codes << code.toText();
    return codes;
}

DetalheCusto AprovCardFiliClient::GetDetalheCusto(const QString &branch, const QString &service, QDate month,
                                                  const QString &costType)
{
    using M = aprov_card_fili::GetDetalheCusto;
    const wire::Value answer = callDeclared<M>(m_caller, branch, service, month, costType);
    const wire::ValueList &parts = arrayAnswer(m_caller, nameOf<M>(), answer, 4);
    // Holds the answer to exactly four parts, since each position has its own meaning in the
    // result and a longer array would otherwise lose its tail unnoticed.
    if (parts.size() != 4)
        unexpected(m_caller, nameOf<M>(), answer);
    // All four parts must be packets; one that is not goes to packetAnswer's check before the
    // result is put together.
    for (const wire::Value &part : parts)
        packetAnswer(m_caller, nameOf<M>(), part);
    return {PacketResult(parts[0]), PacketResult(parts[1]), PacketResult(parts[2]), PacketResult(parts[3])};
}

Alteracoes AprovCardFiliClient::GetAlteracoesCardapio(const QString &branch, const QString &service, QDate month)
{
    using M = aprov_card_fili::GetAlteracoesCardapio;
    const wire::Value answer = callDeclared<M>(m_caller, branch, service, month);
    const wire::ValueList &parts = arrayAnswer(m_caller, nameOf<M>(), answer, 3);
    // Exactly three parts are expected, and the first must be a date with time or null. A null
    // becomes an invalid QDateTime, so callers test isValid before using it.
    if (parts.size() != 3 || !(parts[0].isNull() || parts[0].type() == wire::Value::Type::DateTime))
        unexpected(m_caller, nameOf<M>(), answer);
    packetAnswer(m_caller, nameOf<M>(), parts[2]);
    return {parts[0].isNull() ? QDateTime() : parts[0].toDateTime(), textOrEmpty(parts[1]), PacketResult(parts[2])};
}

PacketResult AprovCardFiliClient::GetDelegacoes()
{
    using M = aprov_card_fili::GetDelegacoes;
    const wire::Value answer = callDeclared<M>(m_caller);
    // The packet test comes before the wrapping, so the caller receives a result that has passed
    // it.
    packetAnswer(m_caller, nameOf<M>(), answer);
    return PacketResult(answer);
}

PacketResult AprovCardFiliClient::GetFiliaisDelegaveis(const QString &delegator)
{
    using M = aprov_card_fili::GetFiliaisDelegaveis;
    // The delegator is the caller's argument and need not be the session's operator.
    const wire::Value answer = callDeclared<M>(m_caller, delegator);
    packetAnswer(m_caller, nameOf<M>(), answer);
    return PacketResult(answer);
}

qint64 AprovCardFiliClient::CriaDelegacao(const QString &delegator, const QString &substitute, QDate first, QDate last,
                                          const QString &branches, const QString &reason)
{
    using M = aprov_card_fili::CriaDelegacao;
    const wire::Value answer = callDeclared<M>(m_caller, delegator, substitute, first, last, branches, reason);
    // The number identifies the delegation to EncerraDelegacao, so any type but Integer is
    // rejected here and not converted.
    if (answer.type() != wire::Value::Type::Integer)
        unexpected(m_caller, nameOf<M>(), answer);
    return answer.toInteger();
}

void AprovCardFiliClient::EncerraDelegacao(qint64 number)
{
    // The answer is not read; a caller that shows the delegations has to fetch them again with
    // GetDelegacoes to see the change.
    callDeclared<aprov_card_fili::EncerraDelegacao>(m_caller, number);
}

} // namespace protocol::aprov_card_fili
