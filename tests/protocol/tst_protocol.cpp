// Every declared method has a handler on the server, and a call's arguments, written as the
// declaration says, reach a handler as the parameters it declares.

#include "server/call/call_log.h"
#include "server/call/dispatcher.h"
#include "server/call/session_service.h"
#include "server/rdm/remote_modules.h"
#include "server/settings.h"

#include "protocol/aprov_card_fili.h"
#include "protocol/aprov_card_fili_client.h"
#include "protocol/cust_prod_client.h"
#include "protocol/db_geral_client.h"
#include "protocol/session_client.h"
#include "protocol/declared_methods.h"
#include "protocol/session.h"

#include <QTest>

#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>

namespace am = protocol::aprov_card_fili;

namespace {

// Answers every call with one value and keeps what was called; the real server never
// answers out of form, so this stands in for one that does.
class ScriptedCaller : public protocol::Caller {
public:
    explicit ScriptedCaller(wire::Value answer) : m_answer(std::move(answer)) {}
    // Keeps the method and arguments of the latest call only, then answers with the scripted value
    // whatever was asked. The tests read both fields after the client returns.
    wire::Value call(const QString &method, const wire::ValueList &args) override
    {
        calledMethod = method;
        calledArgs = args;
        return m_answer;
    }
    QString operatorCode() const override { return QStringLiteral("ANA"); }
    // Throws std::invalid_argument with the text in UTF-8, so a test can tell this refusal by its
    // type and read the Portuguese message back with fromUtf8.
    void unexpectedAnswer(const QString &message) const override { throw std::invalid_argument(message.toStdString()); }

    QString calledMethod;
    wire::ValueList calledArgs;

private:
    wire::Value m_answer;
};

// One field and no rows: enough to count as a data packet where a test needs only the kind of
// value.
wire::DataPacket onePacket()
{
    wire::DataPacket p;
    p.fields = {wire::FieldDef{QStringLiteral("CDFILIAL"), wire::FieldType::String, 4}};
    return p;
}

} // namespace

class tst_Protocol : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Compares the two tables in both directions without opening a connection. The loop finds a
    // handler for each declaration; equal sizes then leave no room for a handler that has none, as
    // long as the declarations are distinct.
    void everyDeclaredMethodHasAHandler()
    {
        server::Settings settings;
        // Must be set before registerRemoteModules receives the settings, because the sizes
        // compared at the end cover the whole declared list.
        settings.testMethods = true;
        server::CallLog log(stdout);
        server::Dispatcher dispatcher(settings, log);
        const server::DeviceTokens devices(QByteArray(32, 'k'), 3600);
        server::SessionService sessions(devices);
        server::registerRemoteModules(dispatcher, sessions, settings, std::make_shared<const QSet<QString>>());
        for (const protocol::MethodInfo &m : protocol::declaredMethods())
            QVERIFY2(dispatcher.has(m.module, m.method), qPrintable(m.module + u'.' + m.method));
        // and nothing is served that is not declared
        QCOMPARE(dispatcher.size(), protocol::declaredMethods().size());
    }

    void declarationsAreFound()
    {
        const protocol::MethodInfo *m =
            protocol::findMethod(QStringLiteral("PLA07600.rdmAprovCardFili"), QStringLiteral("confirmar"));
        QVERIFY(m);
        // Nine arguments, counted from 0: the packet that may be null is at 4 and the operator at
        // 8. The client test further down relies on the same positions.
        QCOMPARE(m->rules.size(), 9);
        QCOMPARE(m->rules[4].kind, protocol::ArgRule::Kind::PacketOrNull);
        QVERIFY(m->rules[8].isOperator);
        // The lookup goes by module and method together: confirmar exists, but not under Session.
        QVERIFY(!protocol::findMethod(QStringLiteral("Session"), QStringLiteral("confirmar")));
    }

    // What a client writes passes the server's rules and reads back as the handler's parameters.
    void argumentsReachTheHandlerAsDeclared()
    {
        wire::DataPacket rows;
        rows.fields = {wire::FieldDef{QStringLiteral("CDFILIAL"), wire::FieldType::String, 4}};
        rows.rows.push_back({QStringLiteral("0001")});
        const QDate month(2024, 3, 1);
        // Runs once with a packet and once without. The null pointer is written as a null Value,
        // passes the PacketOrNull rule and must come back to the handler as a null pointer. The
        // list's type is spelled out because &rows and nullptr alone give the compiler two
        // different types to deduce from.
        for (const wire::DataPacket *sent : std::initializer_list<const wire::DataPacket *>{&rows, nullptr}) {
            const wire::ValueList args = protocol::argumentsOf<am::confirmar>(
                QStringLiteral("_0001_"), QStringLiteral("_000100001_"), month, QStringLiteral("obs"), sent,
                QStringLiteral("12"), QStringLiteral("03"), QStringLiteral("S"), QStringLiteral("ANA"));
            const QList<protocol::ArgRule> rules = protocol::rulesOf<am::confirmar>();
            // Checked before the loop, which uses one index for both lists.
            QCOMPARE(args.size(), rules.size());
            wire::ValueList accepted;
            for (qsizetype i = 0; i < args.size(); ++i) {
                // A rule may hand back another value than it was given, as a date-time becomes a
                // date, so the handler is fed the accepted values and not the ones sent.
                const std::optional<wire::Value> v = rules[i].accept(args[i]);
                QVERIFY2(v, qPrintable(QString::number(i)));
                accepted << *v;
            }
            // Plays the part of the context a handler takes by reference as its first parameter;
            // its type is the last argument of protocol::handles.
            int context = 0;
            // Echoes its parameters as a list in the order it received them. If two were swapped,
            // dropped or changed on the way, the list would differ from the one the client wrote.
            const auto handler = [&](int &, const QString &branches, const QString &pairs, QDate day,
                                     const QString &observation, const wire::DataPacket *packet, const QString &number,
                                     const QString &costType, const QString &flag, const QString &op) {
                return wire::Value(wire::ValueList{branches, pairs, day, observation,
                                                   packet ? wire::Value(*packet) : wire::Value(), number, costType,
                                                   flag, op});
            };
            // Settled at compile time: a handler whose parameters do not fit the declaration stops
            // the build instead of failing a run.
            static_assert(protocol::handles<am::confirmar, decltype(handler), int>);
            // The comparison is with args, not accepted, so it also shows that the rules left what
            // the client wrote unchanged.
            QCOMPARE(protocol::invokeDeclared<am::confirmar>(handler, context, accepted).toArray(), args);
        }
        // a handler that takes other parameters does not handle the method
        const auto wrong = [](int &, const QString &, QDate) { return wire::Value(); };
        // For parameters that do not fit, handles is simply false and not a compile error, which
        // lets it be tested with a negation.
        static_assert(!protocol::handles<am::getDados, decltype(wrong), int>);
        // A method without arguments still has a handler that takes the context.
        static_assert(protocol::handles<protocol::session::logout, decltype([](int &) { return wire::Value(); }), int>);
    }

    // The client fills the operator in and reads the answer's parts.
    void clientCallsAndReads()
    {
        // The three parts become status, rows and refusedForRestrictions: an empty text, the
        // packet, and S read as true.
        ScriptedCaller caller(wire::ValueList{QString(), onePacket(), QStringLiteral("S")});
        am::AprovCardFiliClient client(caller);
        // Eight arguments are given here and nine are sent: the client adds the caller's
        // operatorCode(), ANA, as the last one. The N is the flag sent and has no bearing on the S
        // in the scripted answer.
        const am::Confirmacao c =
            client.confirmar(QStringLiteral("_0001_"), QStringLiteral("_000100001_"), QDate(2024, 3, 1), QString(),
                             nullptr, QString(), QStringLiteral("03"), QStringLiteral("N"));
        QCOMPARE(caller.calledMethod, QStringLiteral("confirmar"));
        QCOMPARE(caller.calledArgs.size(), 9);
        QVERIFY(caller.calledArgs[4].isNull());
        QCOMPARE(caller.calledArgs[8], wire::Value(QStringLiteral("ANA")));
        QVERIFY(c.status.isEmpty());
        QVERIFY(c.refusedForRestrictions);
        QCOMPARE(c.rows.packet(), onePacket());

        // a Caller that does not throw for an answer out of form still ends the call
        struct Lenient : ScriptedCaller {
            using ScriptedCaller::ScriptedCaller;
            // Returns instead of throwing, so control goes back to the client, which must then end
            // the call itself and not go on with an answer it could not read.
            void unexpectedAnswer(const QString &) const override {}
        } lenient{wire::Value(QStringLiteral("x"))};
        // The type tells the two refusals apart: ScriptedCaller throws invalid_argument, which is
        // a logic_error and would not match runtime_error.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, am::AprovCardFiliClient(lenient).GetGrupFili());

        // a withdrawal of the observation alone answers rows the screen does not read
        ScriptedCaller none{wire::Value()};
        // A null answer must not throw here, although a text answer to the same method is refused
        // in the table below. The null packet pointer again goes out as a null Value at position
        // 4.
        am::AprovCardFiliClient(none).cancelar(QStringLiteral("T"), QStringLiteral("T"), QDate(2024, 3, 1), QString(),
                                               nullptr);
        QVERIFY(none.calledArgs[4].isNull());

        // A list of two texts is read as two strings in the same order.
        ScriptedCaller broken(wire::ValueList{QStringLiteral("000100001"), QStringLiteral("000400002")});
        QCOMPARE(am::AprovCardFiliClient(broken).GetRestricoesMes(QStringLiteral("T"), QStringLiteral("T"),
                                                                  QDate(2024, 3, 1)),
                 (QStringList{"000100001", "000400002"}));
    }

    // An answer out of form ends in a message that names the method, whatever the call.
    void answersOutOfFormAreRefused_data()
    {
        // The word in brackets names the kind of value that did not fit. That can be one part of
        // the answer or the whole of it: a packet followed by a text gives (text) for
        // GetDadosEmail, while an array of one part gives (array) for GetCustoMedio.
        QTest::addColumn<wire::Value>("answer");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("message");
        QTest::newRow("text for a packet") << wire::Value(QStringLiteral("x")) << "getDados"
                                           << "O servidor respondeu getDados de forma inesperada (text).";
        QTest::newRow("packet for a Boolean")
            << wire::Value(onePacket()) << "GetRestricoes"
            << "O servidor respondeu GetRestricoes de forma inesperada (data packet).";
        QTest::newRow("short array") << wire::Value(wire::ValueList{QStringLiteral("1")}) << "GetCustoMedio"
                                     << "O servidor respondeu GetCustoMedio de forma inesperada (array).";
        // Two parts get past the check that stops the single part above, but neither is a packet,
        // so the message speaks of the cost rows and not of the form.
        QTest::newRow("no cost rows") << wire::Value(wire::ValueList{QStringLiteral("1"), QStringLiteral("2")})
                                      << "GetCustoMedio"
                                      << "O servidor respondeu GetCustoMedio sem as linhas de custo.";
        // The round brackets make five copies of one packet. Since each part is a packet, the kind
        // reported is that of the whole array.
        QTest::newRow("five packets") << wire::Value(wire::ValueList(5, wire::Value(onePacket()))) << "GetDetalheCusto"
                                      << "O servidor respondeu GetDetalheCusto de forma inesperada (array).";
        QTest::newRow("mail recipients missing")
            << wire::Value(wire::ValueList{onePacket(), QStringLiteral("x")}) << "GetDadosEmail"
            << "O servidor respondeu GetDadosEmail de forma inesperada (text).";
        // Here the third part is at fault and is reported as a text. In the next row the third
        // part is a packet, but a text stands in the first, and the answer is reported as an
        // array.
        QTest::newRow("changes without their packet")
            << wire::Value(wire::ValueList{wire::Value(), wire::Value(), QStringLiteral("x")})
            << "GetAlteracoesCardapio"
            << "O servidor respondeu GetAlteracoesCardapio de forma inesperada (text).";
        QTest::newRow("changes approved at a text")
            << wire::Value(wire::ValueList{QStringLiteral("ontem"), wire::Value(), onePacket()})
            << "GetAlteracoesCardapio"
            << "O servidor respondeu GetAlteracoesCardapio de forma inesperada (array).";
        QTest::newRow("withdrawn rows not a packet") << wire::Value(QStringLiteral("x")) << "cancelar"
                                                     << "O servidor respondeu cancelar de forma inesperada (text).";
        QTest::newRow("login without a token")
            << wire::Value(wire::ValueList{QString(), QStringLiteral("Ana")}) << "login"
            << "O servidor respondeu login de forma inesperada (array).";
        QTest::newRow("cost types not a packet") << wire::Value(wire::ValueList{}) << "GetTiposCusto"
                                                 << "O servidor respondeu GetTiposCusto de forma inesperada (array).";
        // Null is refused for this call, unlike for cancelar, so whether an answer may be null is
        // settled method by method.
        QTest::newRow("query rows not a packet") << wire::Value() << "AbreConsulta"
                                                 << "O servidor respondeu AbreConsulta de forma inesperada (null).";
        QTest::newRow("parameters without packet")
            << wire::Value(wire::ValueList{QStringLiteral("x"), QStringLiteral("y")}) << "getParametros"
            << "O servidor respondeu getParametros de forma inesperada (text).";
    }

    void answersOutOfFormAreRefused()
    {
        QFETCH(wire::Value, answer);
        QFETCH(QString, call);
        QFETCH(QString, message);
        ScriptedCaller caller(answer);
        am::AprovCardFiliClient client(caller);
        const QDate month(2024, 3, 1);
        // Gives each name in the call column something to run. The closures hold references to the
        // locals above, so they must not outlive this function; one of them runs per row.
        const std::map<QString, std::function<void()>> calls = {
            {"getDados", [&] { client.getDados(QStringLiteral("T"), QStringLiteral("T"), month); }},
            {"GetRestricoes", [&] { client.GetRestricoes(QStringLiteral("0001"), QStringLiteral("00001"), month); }},
            {"GetCustoMedio",
             [&] {
                 client.GetCustoMedio(QStringLiteral("T"), QStringLiteral("T"), month, month, QStringLiteral("03"));
             }},
            {"GetDetalheCusto",
             [&] {
                 client.GetDetalheCusto(QStringLiteral("0001"), QStringLiteral("00001"), month, QStringLiteral("03"));
             }},
            {"GetDadosEmail", [&] { client.GetDadosEmail(QStringLiteral("0001")); }},
            {"getParametros", [&] { client.getParametros(QStringLiteral("0001"), QStringLiteral("pt")); }},
            {"login",
             [&] { protocol::session::SessionClient(caller).login(QStringLiteral("ANA"), QStringLiteral("x")); }},
            {"GetTiposCusto", [&] { protocol::cust_prod::CustProdClient(caller).GetTiposCusto(); }},
            {"AbreConsulta",
             [&] { protocol::db_geral::DbGeralClient(caller).AbreConsulta(QStringLiteral("k"), wire::ValueList{}); }},
            {"GetAlteracoesCardapio",
             [&] { client.GetAlteracoesCardapio(QStringLiteral("0001"), QStringLiteral("00001"), month); }},
            {"cancelar",
             [&] {
                 // The packet is passed by address, so it has to live in a local until the call
                 // returns.
                 const wire::DataPacket rows = onePacket();
                 client.cancelar(QStringLiteral("_0001_"), QStringLiteral("T"), month, QString(), &rows);
             }},
        };
        try {
            // A name that is not in the map makes at() throw std::out_of_range, which the catch
            // below does not take, so a misspelt row fails and cannot pass by accident.
            calls.at(call)();
            // Reached only if the client accepted the answer. QFAIL records the failure and
            // returns; it does not throw, so the catch plays no part.
            QFAIL("the answer was taken");
        } catch (const std::invalid_argument &e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
    }
};

QTEST_GUILESS_MAIN(tst_Protocol)
#include "tst_protocol.moc"
