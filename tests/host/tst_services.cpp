// Host services that screens call: login values, catalogue, ending an operation, the
// guarded handler, code and month helpers.

#include "host/services/helpers.h"
#include "host/services/messages.h"
#include "host/services/operation.h"
#include "host/context/services.h"
#include "host/context/dialogs.h"
#include "host/net/net_connection.h"
#include "wire/packet.h"

#include <QTest>
#include <QTimeZone>

using namespace host;

namespace {

// Answers every box with the next scripted button and writes "kind: title: text".
class RecordingDialogs : public Dialogs {
public:
    QStringList transcript;
    // Taken from the front by message(). A test has to fill it only where a box should return
    // something other than OK.
    QList<MsgButton> answers;
    bool waiting = false;

    // The offered buttons are ignored, so a scripted answer is returned even if the box would not
    // have shown it.
    MsgButton message(MsgType type, const QString &title, const QString &text, MsgButtons) override
    {
        transcript.append(QStringLiteral("%1: %2: %3").arg(kind(type), title, text));
        return answers.isEmpty() ? mbOK : answers.takeFirst();
    }
    // Returns 10 every time and takes nothing from answers.
    int alert(const QString &text, MsgType type, const QStringList &) override
    {
        transcript.append(QStringLiteral("alert %1: %2").arg(kind(type), text));
        return 10;
    }
    void showWait(int, const QString &text) override
    {
        waiting = true;
        transcript.append(QStringLiteral("wait: %1").arg(text));
    }
    // Adds no line, so the transcripts show only where a wait began; its end is checked through
    // waitShown().
    void hideWait() override { waiting = false; }
    bool waitShown() const override { return waiting; }
    // This and the two methods below refuse and leave the caller's values unchanged.
    bool pick(DataSource *, const QString &, const QString &) override { return false; }
    bool pickList(DataSource *, const QString &, const QString &, QString &) override { return false; }
    bool askLogin(const QString &, const QString &, QString &, QString &) override { return false; }

    static QString kind(MsgType t)
    {
        // There is no default label, so a compiler can warn when MsgType gets a new value without
        // a text here.
        switch (t) {
        case MsgType::Warning: return QStringLiteral("warning");
        case MsgType::Error: return QStringLiteral("error");
        case MsgType::Information: return QStringLiteral("information");
        case MsgType::Confirmation: return QStringLiteral("confirmation");
        case MsgType::Custom: break;
        }
        return QStringLiteral("custom");
    }
};

// Not derived from std::exception, so a handler for that type does not catch it and only a
// catch-all does.
struct NotAnException {};

} // namespace

class TestServices : public QObject {
    Q_OBJECT

    Services m_services;
    RecordingDialogs m_dialogs;

private Q_SLOTS:
    // Runs before each test. The dialogs are reset by assignment, which keeps their address, and
    // then installed through m_services. m_services itself is kept from test to test, so a test
    // that reads the session sets it first.
    void init()
    {
        m_dialogs = RecordingDialogs();
        m_services.setDialogs(&m_dialogs);
        Services::install(&m_services);
    }
    // Runs after each test, also after a failed one, so no test leaves its services installed.
    void cleanup() { Services::install(nullptr); }

    void loginValuesReadTheInstalledSession()
    {
        Session s;
        s.operador = QStringLiteral("ana");
        s.nomeOperador = QStringLiteral("Ana Souza");
        s.filiProc = QStringLiteral("0002");
        s.nomeFiliProc = QStringLiteral("Filial Campinas");
        s.moduFili = true;
        s.idioma = QStringLiteral("pt-BR");
        s.webUrl = QStringLiteral("srv.local");
        s.webPort = 7601;
        m_services.setSession(s);
        QCOMPARE(Operador(), s.operador);
        QCOMPARE(NomeOperador(), s.nomeOperador);
        QCOMPARE(FiliProc(), s.filiProc);
        QCOMPARE(NomeFiliProc(), s.nomeFiliProc);
        QVERIFY(ModuFili());
        QCOMPARE(RetornaIdioma(), s.idioma);
        QCOMPARE(WebURL(), s.webUrl);
        QCOMPARE(WebPort(), 7601);

        {
            // A second Services with an untouched session hides the first while the scope lives.
            // When the block ends, the earlier one must be back, as the check after it shows.
            Services other;
            ScopedServices scope(other);
            QCOMPARE(Operador(), QString());
            QVERIFY(!ModuFili());
        }
        QCOMPARE(Operador(), s.operador);

        // With nothing installed the getters return empty values, and there are no dialogs.
        Services::install(nullptr);
        QCOMPARE(Operador(), QString());
        QCOMPARE(currentDialogs(), nullptr);
    }

    // the screens' before-connect handler reads the session at every open, not at creation
    void sessionServerIsReadAtEachConnect()
    {
        Session s;
        s.webUrl = QStringLiteral("first.local");
        s.webPort = 7601;
        m_services.setSession(s);
        // Created while the first session is set, and so takes first.local. Setting another
        // session does not reach an existing connection; only setSessionServer() copies the new
        // host and port into it.
        TNetConnection net;
        s.webUrl = QStringLiteral("second.local");
        s.webPort = 7602;
        m_services.setSession(s);
        QCOMPARE(net.host(), QStringLiteral("first.local"));
        setSessionServer(net);
        QCOMPARE(net.host(), QStringLiteral("second.local"));
        QCOMPARE(net.port(), 7602);
    }

    // The code is trimmed first. If only digits remain, zeros are put in front up to n; any other
    // text gets blanks at the end. An empty result is not padded, and a code already longer than n
    // is returned uncut.
    void ajusta_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("expected");
        QTest::newRow("digits padded with zeros") << "7" << 4 << "0007";
        QTest::newRow("cost type") << "3" << 2 << "03";
        QTest::newRow("blanks trimmed first") << "  12 " << 4 << "0012";
        QTest::newRow("full width kept") << "0001" << 4 << "0001";
        QTest::newRow("letters padded with blanks") << "AB" << 4 << "AB  ";
        QTest::newRow("operator code") << "ana" << 12 << "ana         ";
        QTest::newRow("digits and letters") << "12A" << 5 << "12A  ";
        // The minus makes this a text: "-1" becomes "-1 " and not "0-1".
        QTest::newRow("sign is not a digit") << "-1" << 3 << "-1 ";
        QTest::newRow("inner blank kept") << "A B" << 4 << "A B ";
        // Nothing is left after trimming, so the result stays empty and does not become "0000",
        // which would look like a real code.
        QTest::newRow("blank stays empty") << "   " << 4 << "";
        QTest::newRow("empty stays empty") << "" << 10 << "";
        // Five digits for a width of 4: cutting them would yield a different code.
        QTest::newRow("too long digits kept") << "00012" << 4 << "00012";
        QTest::newRow("too long text kept") << "GRUPO-LONGO-X" << 10 << "GRUPO-LONGO-X";
    }
    void ajusta()
    {
        QFETCH(QString, code);
        QFETCH(int, n);
        QFETCH(QString, expected);
        QCOMPARE(Ajusta(code, n), expected);
    }

    // Blank means null, empty or white space only, tabs and line ends included.
    void emptyString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("empty");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("null") << QString() << true;
        QTest::newRow("blanks") << "   " << true;
        QTest::newRow("tab and newline") << "\t\n" << true;
        QTest::newRow("text") << "a" << false;
        QTest::newRow("text among blanks") << "  x " << false;
    }
    void emptyString()
    {
        QFETCH(QString, text);
        QFETCH(bool, empty);
        QCOMPARE(EmptyString(text), empty);
    }

    // February appears with all four leap-year cases: 2024 and 2000 have 29 days, 2023 and 1900
    // have 28. Other rows start on the first or last day of a month, which must not slip into the
    // month beside it.
    void monthBounds_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::newRow("leap February") << QDate(2024, 2, 10) << QDate(2024, 2, 1) << QDate(2024, 2, 29);
        QTest::newRow("common February") << QDate(2023, 2, 28) << QDate(2023, 2, 1) << QDate(2023, 2, 28);
        QTest::newRow("century not leap") << QDate(1900, 2, 15) << QDate(1900, 2, 1) << QDate(1900, 2, 28);
        QTest::newRow("400th year leap") << QDate(2000, 2, 1) << QDate(2000, 2, 1) << QDate(2000, 2, 29);
        QTest::newRow("30-day month") << QDate(2024, 4, 30) << QDate(2024, 4, 1) << QDate(2024, 4, 30);
        QTest::newRow("December") << QDate(2024, 12, 31) << QDate(2024, 12, 1) << QDate(2024, 12, 31);
        QTest::newRow("January first") << QDate(2025, 1, 1) << QDate(2025, 1, 1) << QDate(2025, 1, 31);
        QTest::newRow("invalid stays invalid") << QDate() << QDate() << QDate();
    }
    void monthBounds()
    {
        QFETCH(QDate, day);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        QCOMPARE(PriDiaMes(day), first);
        QCOMPARE(UltimoDiaMes(day), last);

        // The date-time forms drop the time and keep the zone.
        const QTimeZone saoPaulo("America/Sao_Paulo");
        // One stamp for each way a QDateTime can hold its offset: UTC, a fixed -3 hours and a
        // named zone. The late 23:59:59 would expose a conversion to another zone, since that
        // could change the day.
        const QList<QDateTime> stamps{QDateTime(day, QTime(23, 59, 59), Qt::UTC),
                                      QDateTime(day, QTime(13, 5), Qt::OffsetFromUTC, -3 * 3600),
                                      QDateTime(day, QTime(8, 0), saoPaulo)};
        for (const QDateTime &dt : stamps) {
            const QDateTime f = PriDiaMes(dt);
            const QDateTime l = UltimoDiaMes(dt);
            QCOMPARE(f.date(), first);
            QCOMPARE(l.date(), last);
            // An invalid day has no time or zone worth comparing; only its dates are checked, and
            // they must be invalid too.
            if (!day.isValid())
                continue;
            QCOMPARE(f.time(), QTime(0, 0));
            QCOMPARE(l.time(), QTime(0, 0));
            QCOMPARE(f.timeSpec(), dt.timeSpec());
            // In a named zone the offset can differ between two days of one month, so the result
            // must have the offset valid at its own instant.
            QCOMPARE(l.offsetFromUtc(), l.timeZone().offsetFromUtc(l));
        }
    }

    void iifKeepsTheCommonType()
    {
        // Checked by the compiler. The two branches may differ in type, and the result has the
        // type both convert to, whichever branch is chosen: a QString and a literal give QString,
        // an int and a double give double.
        static_assert(std::is_same_v<decltype(iif(true, QString(), "N")), QString>);
        static_assert(std::is_same_v<decltype(iif(true, 1, 2.5)), double>);
        QCOMPARE(iif(true, "S", "N"), QStringLiteral("S"));
        QCOMPARE(iif(false, 1, 2.5), 2.5);
    }

    // An entry is "key|text", divided at its first '|'. A lookup needs the whole key in the same
    // case and returns an empty text when there is none.
    void catalogueFindsTextsByKey()
    {
        TMessages msg({QStringLiteral("CARD_INF|Cardápio deve ser informado."), QStringLiteral("CARD|Cardápio"),
                       QStringLiteral("QUOTED|Confirma a \"liberação\" do 'cardápio'?"), QStringLiteral("PIPE|a|b"),
                       QStringLiteral("NO SEPARATOR"), QStringLiteral("CARD|repeated key")});
        msg.add(QStringLiteral("LAST|added last"));

        // Six entries from the constructor and one added. The list keeps them all, including the
        // repeated key and the one without a separator, which no lookup finds.
        QCOMPARE(msg.items().size(), 7);
        QCOMPARE(msg.items().first(), QStringLiteral("CARD_INF|Cardápio deve ser informado."));
        QCOMPARE(msg.items().last(), QStringLiteral("LAST|added last"));

        QCOMPARE(msg.Msg(QStringLiteral("CARD_INF")), QStringLiteral("Cardápio deve ser informado."));
        QCOMPARE(msg.Msg(QStringLiteral("CARD")), QStringLiteral("Cardápio")); // first entry wins
        QCOMPARE(msg.Msg(QStringLiteral("QUOTED")), QStringLiteral("Confirma a \"liberação\" do 'cardápio'?"));
        // Only the first '|' divides, so the second one belongs to the text.
        QCOMPARE(msg.Msg(QStringLiteral("PIPE")), QStringLiteral("a|b"));
        QCOMPARE(msg.Msg(QStringLiteral("LAST")), QStringLiteral("added last"));
        // "CAR" is the beginning of two keys but is no key itself.
        QCOMPARE(msg.Msg(QStringLiteral("CAR")), QString());
        QCOMPARE(msg.Msg(QStringLiteral("card_inf")), QString());
        QCOMPARE(msg.Msg(QStringLiteral("NO SEPARATOR")), QString());
        QCOMPARE(msg.Msg(QString()), QString());
    }

    void showMsgAsksThroughTheDialogsService()
    {
        TMessages msg({QStringLiteral("CONF|Confirma a aprovação?")});
        // One answer for two boxes: the second finds the list empty and gets OK.
        m_dialogs.answers = {mbNo};
        QCOMPARE(msg.ShowMsg(QStringLiteral("CONF"), MsgType::Confirmation, mbYes | mbNo, 0), mbNo);
        // An unknown key is shown as the text of the box, so a missing entry can be seen instead
        // of giving an empty box.
        QCOMPARE(msg.ShowMsg(QStringLiteral("MISSING"), MsgType::Information, mbOK, 0), mbOK);
        QCOMPARE(m_dialogs.transcript,
                 QStringList({"confirmation: Confirmação: Confirma a aprovação?", "information: Informação: MISSING"}));
    }

    // The second argument decides what follows the box: true throws Abort, which ends the caller's
    // operation, and false lets it go on. The text is shown in both cases.
    void mensErroShowsThenEndsTheOperation()
    {
        bool wentOn = false;
        QVERIFY_THROWS_EXCEPTION(Abort, [&] {
            MensErro(QStringLiteral("Filial deve ser informada."), true);
            wentOn = true;
        }());
        QVERIFY(!wentOn);
        MensErro(QStringLiteral("só aviso"), false);
        QCOMPARE(m_dialogs.transcript,
                 QStringList({"error: Erro: Filial deve ser informada.", "error: Erro: só aviso"}));
    }

    void checkResultServ()
    {
        wire::DataPacket p;
        p.fields = {wire::FieldDef{QStringLiteral("CDFILIAL"), wire::FieldType::String, 4}};
        p.rows = {{wire::Value("0001")}};
        // An accepted result passes through with its value unchanged, whatever its type.
        QCOMPARE(CheckResultServ(ServerResult(wire::Value(p)), true, 0), wire::Value(p));
        // A text payload belongs to the screen, which knows whether it means an error.
        QCOMPARE(CheckResultServ(ServerResult(wire::Value("Parâmetro não encontrado")), true, 0),
                 wire::Value("Parâmetro não encontrado"));

        const ServerResult refused = ServerResult::failure(QStringLiteral("forbidden"), QStringLiteral("Sem acesso."));
        try {
            // With true the refusal is thrown and no box is shown here. Showing it is left to
            // runGuarded(), which would otherwise show the same error twice.
            CheckResultServ(refused, true, 0);
            QFAIL("a refused call must raise");
        } catch (const ServerError &e) {
            QCOMPARE(e.code(), QStringLiteral("forbidden"));
            QCOMPARE(e.message(), QStringLiteral("Sem acesso."));
        }
        QVERIFY(m_dialogs.transcript.isEmpty());
        // Reading the payload of a refused call raises too, so it never passes for one.
        QVERIFY_THROWS_EXCEPTION(ServerError, refused.value());

        // With false the roles change: the box is shown at once, and the caller gets an empty
        // value and goes on.
        QCOMPARE(CheckResultServ(refused, false, 0), wire::Value());
        QCOMPARE(m_dialogs.transcript, QStringList({"error: Erro: Sem acesso."}));
    }

    // The numbers in "kind" are the case labels of the switch in the test below; 0 has no case and
    // returns normally.
    void guardedHandlerReportsWhatWasNotReported_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("transcript");
        // Every row begins with this line, because the wait box is opened before the switch.
        const QStringList waited{"wait: Verificando registros no servidor..."};
        QTest::newRow("returns") << 0 << true << waited;
        // Just one error line: MensErro() has already shown its text, so the guard must take Abort
        // silently.
        QTest::newRow("Abort after MensErro")
            << 1 << false << (waited + QStringList{"error: Erro: Serviço deve ser informado."});
        QTest::newRow("server error") << 2 << false << (waited + QStringList{"error: Erro: Cardápio bloqueado."});
        QTest::newRow("std exception") << 3 << false << (waited + QStringList{"error: Erro: disco cheio"});
        // Nothing can be read from such an object, so the user gets the general text.
        QTest::newRow("anything else") << 4 << false << (waited + QStringList{"error: Erro: " + genericFailureText()});
    }
    void guardedHandlerReportsWhatWasNotReported()
    {
        QFETCH(int, kind);
        QFETCH(bool, ok);
        QFETCH(QStringList, transcript);

        const bool result = runGuarded([&] {
            dialogsService().showWait(0, QStringLiteral("Verificando registros no servidor..."));
            switch (kind) {
            case 1: MensErro(QStringLiteral("Serviço deve ser informado."), true); break;
            case 2: throw ServerError(QStringLiteral("server_error"), QStringLiteral("Cardápio bloqueado."));
            case 3: throw std::runtime_error("disco cheio");
            case 4: throw NotAnException();
            }
        });
        QCOMPARE(result, ok);
        QCOMPARE(m_dialogs.transcript, transcript);
        // The handler never hides the wait box itself. It must be gone after every outcome, so the
        // guard has to close it.
        QVERIFY(!m_dialogs.waitShown());
    }

    // Qt does not support exceptions that leave a slot, so a handler is wrapped in guarded()
    // before it is connected.
    void guardedHandlerRunsFromSignals()
    {
        QObject sender;
        QStringList seen;
        QObject::connect(&sender, &QObject::objectNameChanged, &sender, guarded([&](const QString &name) {
            seen.append(name);
            throw std::runtime_error(name.toStdString());
        }));
        // A handler may take fewer arguments than the signal gives.
        QObject::connect(&sender, &QObject::objectNameChanged, &sender,
                         guarded([&] { MensErro(QStringLiteral("segundo"), true); }));
        // Both handlers run, in the order of their connection. The first one's exception must not
        // keep the second from being called.
        sender.setObjectName(QStringLiteral("primeiro"));
        QCOMPARE(seen, QStringList{"primeiro"});
        QCOMPARE(m_dialogs.transcript, QStringList({"error: Erro: primeiro", "error: Erro: segundo"}));
    }

    void guardedHandlerWithoutDialogsStillReturns()
    {
        // Takes away the services installed by init(), so there is no box to report with.
        Services::install(nullptr);
        // The guard must still return false and not let a second exception out while reporting the
        // first.
        QVERIFY(!runGuarded([] { throw std::runtime_error("no dialogs service: printed instead"); }));
        // Called directly, MensErro() cannot show its text and throws std::logic_error, even
        // though it was asked to end the operation.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, MensErro(QStringLiteral("x"), true));
    }
};

QTEST_GUILESS_MAIN(TestServices)
#include "tst_services.moc"
