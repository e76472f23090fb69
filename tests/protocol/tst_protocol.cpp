// Every declared method has a handler on the server, and a call's arguments, written as the
// declaration says, reach a handler as the parameters it declares.

#include "server/call/call_log.h"
#include "server/call/dispatcher.h"
#include "server/call/session_service.h"
#include "server/rdm/remote_modules.h"
#include "server/settings.h"

#include "protocol/aprov_card_fili.h"
#include "protocol/declared_methods.h"
#include "protocol/session.h"

#include <QTest>

#include <cstdio>

namespace am = protocol::aprov_card_fili;

class tst_Protocol : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyDeclaredMethodHasAHandler()
    {
        server::Settings settings;
        settings.testMethods = true;
        server::CallLog log(stdout);
        server::Dispatcher dispatcher(settings, log);
        server::SessionService sessions;
        server::registerRemoteModules(dispatcher, sessions, settings, std::make_shared<const QSet<QString>>());
        for (const protocol::MethodInfo &m : protocol::declaredMethods())
            QVERIFY2(dispatcher.has(m.module, m.method), qPrintable(m.module + u'.' + m.method));
        // and nothing is served that is not declared
        QCOMPARE(dispatcher.size(), protocol::declaredMethods().size());
    }

    void declarationsAreFound()
    {
        const protocol::MethodInfo *m = protocol::findMethod(QStringLiteral("PLA07600.rdmAprovCardFili"),
                                                             QStringLiteral("confirmar"));
        QVERIFY(m);
        QCOMPARE(m->rules.size(), 9);
        QCOMPARE(m->rules[4].kind, protocol::ArgRule::Kind::PacketOrNull);
        QVERIFY(m->rules[8].isOperator);
        QVERIFY(!protocol::findMethod(QStringLiteral("Session"), QStringLiteral("confirmar")));
    }

    // What a client writes passes the server's rules and reads back as the handler's parameters.
    void argumentsReachTheHandlerAsDeclared()
    {
        wire::DataPacket rows;
        rows.fields = {wire::FieldDef{QStringLiteral("CDFILIAL"), wire::FieldType::String, 4}};
        rows.rows.push_back({QStringLiteral("0001")});
        const QDate month(2024, 3, 1);
        for (const wire::DataPacket *sent : std::initializer_list<const wire::DataPacket *>{&rows, nullptr}) {
            const wire::ValueList args = protocol::argumentsOf<am::confirmar>(
                QStringLiteral("_0001_"), QStringLiteral("_000100001_"), month, QStringLiteral("obs"), sent,
                QStringLiteral("12"), QStringLiteral("03"), QStringLiteral("S"), QStringLiteral("ANA"));
            const QList<protocol::ArgRule> rules = protocol::rulesOf<am::confirmar>();
            QCOMPARE(args.size(), rules.size());
            wire::ValueList accepted;
            for (qsizetype i = 0; i < args.size(); ++i) {
                const std::optional<wire::Value> v = rules[i].accept(args[i]);
                QVERIFY2(v, qPrintable(QString::number(i)));
                accepted << *v;
            }
            int context = 0;
            const auto handler = [&](int &, const QString &branches, const QString &pairs, QDate day,
                                     const QString &observation, const wire::DataPacket *packet, const QString &number,
                                     const QString &costType, const QString &flag, const QString &op) {
                return wire::Value(wire::ValueList{branches, pairs, day, observation,
                                                   packet ? wire::Value(*packet) : wire::Value(), number, costType,
                                                   flag, op});
            };
            static_assert(protocol::handles<am::confirmar, decltype(handler), int>);
            QCOMPARE(protocol::invokeDeclared<am::confirmar>(handler, context, accepted).toArray(), args);
        }
        // a handler that takes other parameters does not handle the method
        const auto wrong = [](int &, const QString &, QDate) { return wire::Value(); };
        static_assert(!protocol::handles<am::getDados, decltype(wrong), int>);
        static_assert(protocol::handles<protocol::session::logout, decltype([](int &) { return wire::Value(); }), int>);
    }
};

QTEST_GUILESS_MAIN(tst_Protocol)
#include "tst_protocol.moc"
