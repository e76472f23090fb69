// The e-mail screen PLA07620 on the real server: the address check and the typing filter as
// tables, the headquarters branch typed and searched, the recipients typed with the keyboard
// and the mail sent over a real SMTP server, and the hand-off to the desktop's mail program
// through a stand-in mail command. Every case runs twice: with the branch look-ups through the
// server, as the host runs by default, and read from the database file directly.

#include "Cli_pla07600.h"
#include "Cli_pla07620.h"
#include "Pkg_pla07600.h"
#include "module_fixture.h"
#include "smtp_sink.h"

#include "host/data/client_data_set.h"
#include "host/data/data_source.h"
#include "host/net/net_connection.h"
#include "host/db/adoib_query.h"
#include "host/db/dtm_db_geral.h"
#include "host/services/mail.h"
#include "host/context/services.h"
#include "host/ui/widgets/btn_pesquisa.h"
#include "host/ui/widgets/data_grid.h"
#include "scripted_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using pla07600::TfrmEnviarEmailMatriz;

namespace {

// Branch 0001 of ANA reports to headquarters 0003, where CARLA receives the notices and JOAO
// works too.
const QStringList Headquarters = {
    "UPDATE OPERADOR SET DSEMAILOPER = 'ana@centro.example.com' WHERE CDOPERADOR = 'ANA'",
    "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSEMAILOPER) VALUES"
    " ('CARLA', 'Carla Gonçalves', 'carla@matriz.example.com'), ('JOAO', 'João Araújo', 'joao@matriz.example.com')",
    "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0003', 'CARLA'), ('0003', 'JOAO')",
    "UPDATE PARAMPLANEJA SET CDFILIMATR = '0003', IDENVMAILCARD = 'S' WHERE CDFILIAL = '0001'",
    "INSERT INTO DESTMATRIZ (CDFILIAL, CDOPERADOR) VALUES ('0003', 'CARLA')",
};

// A mail command that writes its arguments, one a line, and exits with the status it is given.
const char *const StandIn = "#!/bin/sh\n"
                            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$MAIL_ARGS\"\n"
                            "exit \"$MAIL_STATUS\"\n";

} // namespace

// Each test drives the screen as a user would, through focus and key events, and then reads the
// widgets, the dialog transcript, the EMAILMATRIZ count and the mails caught by the sink. The
// sink, the fixture and the rows of Headquarters are set up once; init and cleanup build and take
// down the module, the services and the window area around every test row.
class tst_Pla07620 : public QObject {
    Q_OBJECT

    SmtpSink m_sink;
    // Declared after the sink, whose port it is given, so it is destroyed before the sink. The
    // dialogs and the database likewise come before m_services, which holds pointers to them.
    ModuleFixture m_fixture;
    host::TdtmDBGeral m_db;
    host::ScriptedDialogs m_dialogs;
    host::Services m_services;
    // Made anew in init and dropped in cleanup; m_services holds only the raw pointer, so it has
    // to be set again for each row.
    std::unique_ptr<QMdiArea> m_area;
    QTemporaryDir m_tmp;

    // Turns the transcript into lines of the form "error: Assunto deve ser informado.", in the
    // order the dialogs came. The wait indicator's entries are left out, so tests can compare the
    // whole list and thereby also prove that no other dialog appeared.
    QStringList shown() const
    {
        QStringList out;
        for (const host::ScriptedDialogs::Entry &e : m_dialogs.transcript())
            if (e.kind != QLatin1String("wait"))
                out << e.kind + QStringLiteral(": ") + e.text;
        return out;
    }

    // Counts the registered mails through the fixture, not through the screen's own connection. A
    // reply that is no number gives -1, so a failed query is not mistaken for an empty table.
    qint64 registrations()
    {
        bool ok = false;
        const qint64 n = m_fixture.rows(QStringLiteral("SELECT COUNT(*) FROM EMAILMATRIZ")).value(0).toLongLong(&ok);
        return ok ? n : -1;
    }

    // A loaded screen, shown and active, on the approval screen's connection.
    std::unique_ptr<TfrmEnviarEmailMatriz> openScreen()
    {
        // Needs init to have run, because the connection is borrowed from the approval screen that
        // IniProc creates. The order is the one the screen needs: connection, then GetDados, then
        // show. The caller owns the screen, which goes at the end of the test.
        auto f = std::make_unique<TfrmEnviarEmailMatriz>();
        f->netConexao = pla07600::frmAprovCardFil->netAprovCardFili;
        f->GetDados();
        f->show();
        f->activateWindow();
        // The key helpers send to QApplication::focusWidget(), which is null while no window of
        // the program is active. A screen that does not become active is given up here as nullptr,
        // and callers check for that before typing.
        if (!QTest::qWaitForWindowActive(f.get()))
            return nullptr;
        // Whatever the loading reported is forgotten, so a test sees just the dialogs its own
        // steps cause.
        m_dialogs.clearTranscript();
        return f;
    }

    // Sends one key event per character and asks for the focus widget each time: in the grid the
    // first character goes to the grid itself, which opens a cell editor, and the rest must go to
    // that editor. The key code is unknown on purpose, so a filter has only the text to go by.
    // Some widget must have the focus.
    static void type(const QString &text)
    {
        for (QChar c : text)
            QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    static void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        // Pending events are processed before returning, so focus changes and other queued work
        // that the key sets off are done when the test looks at the result.
        QTest::keyClick(QApplication::focusWidget(), k, m);
        QCoreApplication::processEvents();
    }
    // A key with the text a keyboard gives it: Ctrl+letter a control character, Delete 127.
    static void keyWithText(Qt::Key k, QChar text, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), k, QString(text), m);
        QCoreApplication::processEvents();
    }
    // Works for Key_A to Key_Z: the offset from A plus one gives the control character, so Ctrl+A
    // carries 1, Ctrl+C 3 and Ctrl+V 22.
    static void ctrl(Qt::Key letter) { keyWithText(letter, QChar(letter - Qt::Key_A + 1), Qt::ControlModifier); }

private Q_SLOTS:
    // A data function for initTestCase makes a global table: Qt Test runs every test, with each of
    // its own rows, once per row here. The value is fetched in init, so the tests themselves need
    // not know which way the database is read.
    void initTestCase_data()
    {
        QTest::addColumn<bool>("throughServer");
        QTest::newRow("server") << true;
        QTest::newRow("sqlite") << false;
    }

    void initTestCase()
    {
        // The sink has to be listening before the fixture is set up, because the port it got is
        // passed on in PLANNING_SMTP_PORT below.
        QVERIFY2(m_sink.start({QStringLiteral("desligado@matriz.example.com")}), qPrintable(m_sink.error()));
        const QString failed =
            m_fixture.setUp({{QStringLiteral("PLANNING_SMTP_HOST"), QStringLiteral("127.0.0.1")},
                             {QStringLiteral("PLANNING_SMTP_PORT"), QString::number(m_sink.port())},
                             {QStringLiteral("PLANNING_SMTP_TIMEOUT"), QStringLiteral("5")},
                             {QStringLiteral("PLANNING_SMTP_FROM"), QStringLiteral("planejamento@example.com")}});
        // setUp and exec report by text: an empty string is success, anything else says what
        // failed.
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // These rows are laid once for the whole run, not once per test. That is why tests that
        // count registrations compare with a count taken just before their own send, not with a
        // fixed number.
        QVERIFY2(m_fixture.exec(Headquarters).isEmpty(), "fixture");
        QFile script(m_tmp.filePath(QStringLiteral("mail-command")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(StandIn);
        // Closing writes the script out in full and ends the write access; a file still open for
        // writing may not be run as a program.
        script.close();
        // A newly created file has no execute permission, and localMail has the mail sender run
        // this one as a command.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Runs before every test row. The services are filled and installed, the user is logged in and
    // the database opened before IniProc, since the module starts from what it finds in the
    // installed services.
    void init()
    {
        m_area = std::make_unique<QMdiArea>();
        m_area->show();
        m_dialogs.clearTranscript();
        m_services.setDialogs(&m_dialogs);
        m_services.setMdiArea(m_area.get());
        m_services.setDatabase(&m_db);
        host::Services::install(&m_services);
        m_services.setSession(m_fixture.login(QStringLiteral("ANA"), QStringLiteral("0001")));
        // Both branches leave m_db open on the same data: one asks the fixture's server, the other
        // opens the fixture's database file itself.
        QFETCH_GLOBAL(bool, throughServer);
        if (throughServer)
            m_db.openThroughServer();
        else
            m_db.open(host::TdtmDBGeral::Config::sqlite(m_fixture.database()));
        ::IniProc();
        // Every screen opened by the tests borrows this form's connection, so a start that did not
        // create it fails the row here and the test is not run.
        QVERIFY(pla07600::frmAprovCardFil);
        m_sink.clear();
    }

    // Takes things down in the reverse order: the module first, while the area and the services
    // its screens use still exist, then the area, and the services last.
    void cleanup()
    {
        pla07600::finalizeUnit();
        m_area.reset();
        // An answer still queued means that a dialog the test expected was never asked, which the
        // transcript checks alone could miss. The next line does the same for a wait indicator
        // that was shown and not taken down.
        QCOMPARE(m_dialogs.pendingAnswers(), 0);
        QVERIFY(!m_dialogs.waitShown());
        host::Services::install(nullptr);
    }

    void addressCheck_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("error");
        const QString invalid = QStringLiteral("Endereço de e-mail inválido.");
        // The text is read as UTF-8, so that "ç", two bytes in the source, becomes the one
        // character quoted in the message.
        const auto bad = [](const char *c) {
            return QStringLiteral("Caracter \"%1\" é inválido no e-mail").arg(QString::fromUtf8(c));
        };
        // An empty error means that the address passes. The rows up to "empty" concern the overall
        // shape, which has one general message; the later refusals name the first offending
        // character.
        QTest::newRow("shortest") << "a@b.c"
                                  << "";
        QTest::newRow("usual") << "maria.silva+planejamento@matriz.example.com"
                               << "";
        QTest::newRow("dot right after @") << "a@.b.c"
                                           << "";
        QTest::newRow("starts with @") << "@b.c" << invalid;
        QTest::newRow("no @") << "ab.c" << invalid;
        QTest::newRow("no dot after @") << "a.b@c" << invalid;
        QTest::newRow("ends with dot") << "a@b.c." << invalid;
        QTest::newRow("empty") << "" << invalid;
        QTest::newRow("ending with 3") << "a@b.com3" << bad("3");
        QTest::newRow("ending with 2") << "a@b.com2"
                                       << "";
        QTest::newRow("cedilla before @") << "joça@b.com" << bad("ç");
        // A second @ does not make the address malformed as a whole; it is reported as a bad
        // character like any other.
        QTest::newRow("second @") << "a@b@c.com" << bad("@");
        QTest::newRow("bad character right after @") << "a@#b.com" << bad("#");
        QTest::newRow("first offending only") << "a#b!@c.com" << bad("#");
        // Both parts hold a bad character here, "#" before the @ and "_" after it. Expecting "#"
        // fixes the order in which the parts are gone through.
        QTest::newRow("local part before domain") << "a#@c_d.com" << bad("#");
        QTest::newRow("underscore in domain") << "a@c_d.com" << bad("_");
        QTest::newRow("blank in ending") << "a@b.co m" << bad(" ");
    }

    void addressCheck()
    {
        QFETCH(QString, address);
        QFETCH(QString, error);
        auto f = openScreen();
        QVERIFY(f);
        f->edtRemetente->setText(address);
        // The argument "R" makes ConsisteEmail check the sender field. A refusal breaks off the
        // call after its message, and runGuarded catches that and returns false, so the result
        // must agree with whether the row expects an error.
        const bool passed = host::runGuarded([&] { f->ConsisteEmail(QStringLiteral("R")); });
        QCOMPARE(passed, error.isEmpty());
        QCOMPARE(shown(), error.isEmpty() ? QStringList() : QStringList{QStringLiteral("error: ") + error});
        if (!passed)
            QCOMPARE(QApplication::focusWidget(), f->edtRemetente);
    }

    void typingFilter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("address characters") << "Ana.S_1+x%y-z@b.com"
                                            << "Ana.S_1+x%y-z@b.com";
        // Codes 37 to 40 are the characters % & ' and (. The first is covered by the row above,
        // the other three here; the last row takes 41 and 42, ) and *, which lie just past the
        // range and are dropped.
        QTest::newRow("codes 37 to 40 pass") << "a&'(b"
                                             << "a&'(b";
        QTest::newRow("blank, accents, brackets dropped") << "jo ão<a>@b,c;d"
                                                          << "jooa@bcd";
        QTest::newRow("quote, hash, colon dropped") << "\"a#:b\""
                                                    << "ab";
        QTest::newRow("closing paren and star dropped") << "a)*b"
                                                        << "ab";
    }

    void typingFilter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        auto f = openScreen();
        QVERIFY(f);
        f->edtRemetente->clear();
        f->edtRemetente->setFocus();
        type(typed);
        QCOMPARE(f->edtRemetente->text(), kept);
        // the e-mail column of the grid filters the same way, the operator column not at all
        host::Field *email = f->cdsDestinatarios->fieldByName(QStringLiteral("DSEMAIL"));
        host::Field *code = f->cdsDestinatarios->fieldByName(QStringLiteral("CDOPERADOR"));
        QString inGrid;
        // The grid's handler is called directly with a made-up key press and returns true when it
        // swallows the key. What it lets through is gathered in inGrid: "a)*b" must give "ab" for
        // the e-mail field, while for the operator field every character has to pass.
        for (QChar c : typed) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            if (!f->dbgDestinatariosKeyPress(&press, email))
                inGrid += c;
            QVERIFY(!f->dbgDestinatariosKeyPress(&press, code));
        }
        QCOMPARE(inGrid, kept);
        m_dialogs.clearTranscript();
    }

    // The filter drops characters, never editing: Backspace, Delete, the arrows, Home and End,
    // and the Ctrl shortcuts work in the sender field and in the grid's e-mail cell.
    void typingFilterLetsEditingThrough()
    {
        auto f = openScreen();
        QVERIFY(f);
        f->edtRemetente->clear();
        f->edtRemetente->setFocus();
        // The "#" is dropped and leaves "abc"; Backspace makes it "ab", and Left and "x" make
        // "axb". Home and Delete then give "xb", and copying that and pasting it at the end gives
        // "xbxb".
        type(QStringLiteral("abc#"));
        key(Qt::Key_Backspace);
        QCOMPARE(f->edtRemetente->text(), QStringLiteral("ab"));
        key(Qt::Key_Left);
        type(QStringLiteral("x"));
        QCOMPARE(f->edtRemetente->text(), QStringLiteral("axb"));
        key(Qt::Key_Home);
        // Delete is sent with its character, 127, because a filter that judged keys by their text
        // alone would swallow it as no address character.
        keyWithText(Qt::Key_Delete, QChar(127));
        QCOMPARE(f->edtRemetente->text(), QStringLiteral("xb"));
        ctrl(Qt::Key_A);
        ctrl(Qt::Key_C);
        key(Qt::Key_End);
        ctrl(Qt::Key_V);
        QCOMPARE(f->edtRemetente->text(), QStringLiteral("xbxb"));
        ctrl(Qt::Key_A);
        type(QStringLiteral("ana @centro.com"));
        QCOMPARE(f->edtRemetente->text(), QStringLiteral("ana@centro.com"));

        // a new recipient, added with the mouse: the operator's address comes in, and is corrected
        // in its cell
        QTest::mouseClick(f->sbtIncluir, Qt::LeftButton);
        // Lets the click's queued work finish, so that the new row's operator cell has the focus
        // when typing starts.
        QCoreApplication::processEvents();
        // the row being typed shows the code, the others their operators' names
        const auto operatorTexts = [&] {
            QStringList texts;
            const QAbstractItemModel *rows = f->dbgDestinatarios->model();
            const int column = f->dbgDestinatarios->columnOf(QStringLiteral("CDOPERADOR"));
            for (int r = 0; r < rows->rowCount(); ++r)
                texts << rows->index(r, column).data().toString();
            return texts;
        };
        // The new row is inserted before the current one, so it is row 0, with its operator still
        // empty, and Carla moves to row 1.
        QCOMPARE(operatorTexts(), (QStringList{QString(), "Carla Gonçalves"}));
        type(QStringLiteral("JOAO"));
        key(Qt::Key_Tab);
        QCOMPARE(shown(), QStringList());
        QCOMPARE(f->dbgDestinatarios->selectedField()->name(), QStringLiteral("DSEMAIL"));
        // Typing replaces the address that came in. "#" is dropped, leaving "joao.a", and two
        // Backspaces cut that to "joao" before the domain is added. Home, Delete and "J" give
        // "Joao@..."; End and two Lefts stop before "om", where only the "x" of "ç;x" gets in,
        // hence "cxom".
        type(QStringLiteral("#joao.a"));
        key(Qt::Key_Backspace);
        key(Qt::Key_Backspace);
        type(QStringLiteral("@matriz.example.com"));
        key(Qt::Key_Home);
        keyWithText(Qt::Key_Delete, QChar(127));
        type(QStringLiteral("J"));
        key(Qt::Key_End);
        key(Qt::Key_Left);
        key(Qt::Key_Left);
        type(QStringLiteral("ç;x"));
        key(Qt::Key_Return, Qt::ControlModifier); // posts the row
        QCOMPARE(shown(), QStringList());
        // The button that confirms the row is enabled only while a row is being edited, so its
        // being disabled shows that the row was posted.
        QVERIFY(!f->sbtConfirmaDest->isEnabled());
        QCOMPARE(f->cdsDestinatarios->fieldByName(QStringLiteral("DSEMAIL"))->asString(),
                 QStringLiteral("Joao@matriz.example.cxom"));
        QCOMPARE(operatorTexts(), (QStringList{"João Araújo", "Carla Gonçalves"}));
        m_dialogs.clearTranscript();
    }

    void sendRefusedUntilComplete_data()
    {
        // The screen starts complete and the test takes away what this text names. It is searched
        // for words, not compared: "sender malformed" also counts as "sender", and "subject
        // message" blanks both. The apostrophe keeps "recipient's address" from matching
        // "recipients".
        QTest::addColumn<QString>("blank");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("focus");
        // The last column is the object name of the widget that must have the focus after the
        // refusal.
        QTest::newRow("sender") << "sender"
                                << "E-mail do remetente deve ser informado."
                                << "edtRemetente";
        QTest::newRow("sender malformed") << "sender malformed"
                                          << "Endereço de e-mail inválido."
                                          << "edtRemetente";
        QTest::newRow("headquarters") << "headquarters"
                                      << "Filial matriz deve ser informada."
                                      << "edtCdFilialMatriz";
        QTest::newRow("recipients") << "recipients"
                                    << "Destinatário deve ser informado."
                                    << "dbgDestinatarios";
        QTest::newRow("recipient's address") << "recipient's address"
                                             << "E-mail deve ser informado"
                                             << "dbgDestinatarios";
        QTest::newRow("subject") << "subject"
                                 << "Assunto deve ser informado."
                                 << "edtAssunto";
        QTest::newRow("message") << "message"
                                 << "Mensagem deve ser informada."
                                 << "menMensagem";
        QTest::newRow("subject and message: the subject first") << "subject message"
                                                                << "Assunto deve ser informado."
                                                                << "edtAssunto";
    }

    // Each thing the mail needs stops Ctrl+Enter before the question, the focus on it; nothing
    // is registered and the screen stays.
    void sendRefusedUntilComplete()
    {
        QFETCH(QString, blank);
        QFETCH(QString, error);
        QFETCH(QString, focus);
        auto f = openScreen();
        QVERIFY(f);
        // Loading already fills in the sender, the headquarters and one recipient; with a subject
        // and a message nothing is missing, so the refusal can come only from what is taken away
        // next.
        f->edtAssunto->setText(QStringLiteral("Aprovação"));
        f->menMensagem->setPlainText(QStringLiteral("Aprovados."));
        // "ana@centro" has no dot after the @ and is refused as malformed, while two blanks count
        // as no address at all. The subject's single blank further down is likewise treated as
        // empty.
        if (blank.contains(QLatin1String("sender")))
            f->edtRemetente->setText(blank.contains(QLatin1String("malformed")) ? QStringLiteral("ana@centro")
                                                                                : QStringLiteral("  "));
        if (blank.contains(QLatin1String("headquarters")))
            f->edtCdFilialMatriz->clear();
        if (blank.contains(QLatin1String("recipients"))) {
            f->dbgDestinatarios->setFocus();
            key(Qt::Key_F4);
        }
        // an address emptied in its cell, the row still being edited: the send posts it first
        const bool editing = blank.contains(QLatin1String("recipient's address"));
        if (editing) {
            f->cdsDestinatarios->edit();
            f->cdsDestinatarios->fieldByName(QStringLiteral("DSEMAIL"))->clear();
        }
        if (blank.contains(QLatin1String("subject")))
            f->edtAssunto->setText(QStringLiteral(" "));
        if (blank.contains(QLatin1String("message")))
            f->menMensagem->clear();
        const qint64 before = registrations();
        m_dialogs.clearTranscript();
        if (editing) {
            QTest::mouseClick(f->sbtConfirma, Qt::LeftButton);
        } else {
            // The focus starts on the check box, which no row names as its target, so finding it
            // elsewhere afterwards proves that the refusal moved it.
            f->chbServSMTP->setFocus();
            key(Qt::Key_Return, Qt::ControlModifier);
        }
        // The list holds the one error and nothing else: the confirmation question was not
        // reached, and the checks stopped at the first thing missing.
        QCOMPARE(shown(), QStringList{QStringLiteral("error: ") + error});
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        QCOMPARE(registrations(), before);
        QCOMPARE(m_sink.messages().size(), 0);
        QVERIFY(f->isVisible());
    }

    void loadsTheProposal()
    {
        auto f = openScreen();
        QVERIFY(f);
        // The proposal comes from the rows of Headquarters: the sender from ANA's operator record,
        // the branch from PARAMPLANEJA for her branch 0001, and the single recipient, CARLA, from
        // DESTMATRIZ for 0003.
        QCOMPARE(f->edtRemetente->text(), QStringLiteral("ana@centro.example.com"));
        QCOMPARE(f->edtCdFilialMatriz->text(), QStringLiteral("0003"));
        QCOMPARE(f->edtNmFilialMatriz->text(), QStringLiteral("Sul"));
        QCOMPARE(f->cdsDestinatarios->recordCount(), 1);
        QVERIFY(f->chbServSMTP->isChecked());
        QVERIFY(!f->sbtCancel->isVisible());
        QVERIFY(!f->edtAssunto->text().isEmpty());
        QVERIFY(!f->edtNmFilialMatriz->isEnabled()); // the name is shown, never typed
        // no way out but a send
        f->close();
        QVERIFY(f->isVisible());
        // a new code empties the list at the first keystroke
        f->edtCdFilialMatriz->setFocus();
        // Puts the cursor at the end with nothing selected, so that Backspace removes one digit of
        // "0003" and not the whole code.
        f->edtCdFilialMatriz->end(false);
        key(Qt::Key_Backspace);
        QCOMPARE(f->cdsDestinatarios->recordCount(), 0);
        QCOMPARE(f->edtNmFilialMatriz->text(), QString());
        // left empty, the code is asked for only when a recipient is added
        f->edtCdFilialMatriz->clear();
        m_dialogs.clearTranscript();
        key(Qt::Key_Tab);
        QCOMPARE(shown(), QStringList());
        f->dbgDestinatarios->setFocus();
        key(Qt::Key_F2);
        QCOMPARE(shown(), QStringList{"error: Filial matriz deve ser informada."});
        QCOMPARE(QApplication::focusWidget(), f->edtCdFilialMatriz);
        // The refusal comes before the row is inserted: the data set is still browsing, and there
        // is no half-made recipient to cancel.
        QCOMPARE(f->cdsDestinatarios->state(), host::DataSet::State::Browse);
    }

    // A recipient's address is checked as the row is stored: trimmed, and refused when it is
    // malformed, the focus on its cell.
    void recipientAddressChecked()
    {
        auto f = openScreen();
        QVERIFY(f);
        f->dbgDestinatarios->setFocus();
        key(Qt::Key_F2);
        type(QStringLiteral("JOAO"));
        key(Qt::Key_Tab); // the address cell, open for typing
        host::Field *email = f->cdsDestinatarios->fieldByName(QStringLiteral("DSEMAIL"));
        QCOMPARE(email->asString(), QStringLiteral("joao@matriz.example.com"));
        ctrl(Qt::Key_A);
        // No dot follows the @, so the row is refused when Ctrl+Enter tries to post it, and it
        // stays open with its text for correction.
        type(QStringLiteral("joao@matriz"));
        key(Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(shown(), QStringList{"error: Endereço de e-mail inválido."});
        QCOMPARE(f->dbgDestinatarios->selectedField()->name(), QStringLiteral("DSEMAIL"));
        QVERIFY(f->sbtConfirmaDest->isEnabled()); // still being edited
        // pasted with blanks round it (no blank can be typed): stored without them
        m_dialogs.clearTranscript();
        // typing opens the cell again; its text is then replaced by a paste
        type(QStringLiteral("j"));
        // Makes sure that the cell's editor has the focus; otherwise Ctrl+A and Ctrl+V below would
        // go to the grid and not to the text.
        QVERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
        ctrl(Qt::Key_A);
        QGuiApplication::clipboard()->setText(QStringLiteral(" joao@matriz.example.com  "));
        ctrl(Qt::Key_V);
        key(Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(shown(), QStringList());
        QCOMPARE(f->cdsDestinatarios->state(), host::DataSet::State::Browse);
        QCOMPARE(email->asString(), QStringLiteral("joao@matriz.example.com"));
    }

    // Headquarters 0003 is no branch of ANA's: typed, it is looked up all the same; a code of no
    // branch is refused; the search button opens the list of every branch at once.
    void headquartersTypedAndSearched()
    {
        auto f = openScreen();
        QVERIFY(f);
        f->edtCdFilialMatriz->setFocus();
        f->edtCdFilialMatriz->selectAll();
        type(QStringLiteral("9999"));
        key(Qt::Key_Tab);
        QCOMPARE(shown(), QStringList{"error: Filial informada não cadastrada."});
        QCOMPARE(QApplication::focusWidget(), f->edtCdFilialMatriz);
        m_dialogs.clearTranscript();
        f->edtCdFilialMatriz->selectAll();
        // A short code is filled with zeros on leaving the field: "3" becomes "0003" and is then
        // found.
        type(QStringLiteral("3"));
        key(Qt::Key_Tab);
        QCOMPARE(shown(), QStringList());
        QCOMPARE(f->edtCdFilialMatriz->text(), QStringLiteral("0003"));
        QCOMPARE(f->edtNmFilialMatriz->text(), QStringLiteral("Sul"));
        QVERIFY(QApplication::focusWidget() != f->edtCdFilialMatriz);

        // The pick has to be queued before the click, because the list opens and takes its answer
        // while the click is still being handled.
        m_dialogs.pickWhere(QStringLiteral("CDFILIAL"), QStringLiteral("0002"));
        QTest::mouseClick(f->btnFilialMatriz, Qt::LeftButton);
        QCOMPARE(shown(), QStringList{"pick: Filial"});
        QCOMPARE(f->qryFilial->recordCount(), 3); // every branch
        QCOMPARE(f->edtCdFilialMatriz->text(), QStringLiteral("0002"));
        QCOMPARE(f->edtNmFilialMatriz->text(), QStringLiteral("Norte"));
        // Recipients belong to a headquarters, so choosing 0002 must not leave Carla, a recipient
        // of 0003, in the list.
        QCOMPARE(f->cdsDestinatarios->recordCount(), 0);
        QCOMPARE(QApplication::focusWidget(), f->edtCdFilialMatriz);
        // picked, so not looked up again on leaving
        m_dialogs.clearTranscript();
        key(Qt::Key_Tab);
        QCOMPARE(shown(), QStringList());
    }

    void duplicateAndUnknownOperators()
    {
        auto f = openScreen();
        QVERIFY(f);
        f->dbgDestinatarios->setFocus();
        key(Qt::Key_F2);
        type(QStringLiteral("carla")); // the stored code is upper case
        key(Qt::Key_Tab);
        QCOMPARE(shown().join(u'|'), QStringLiteral("error: Operador informado já relacionado aos destinatários."));
        m_dialogs.clearTranscript();
        // The refusal leaves the operator cell ready for another try, so this text takes the place
        // of "carla" in the same new row.
        type(QStringLiteral("NINGUEM"));
        key(Qt::Key_Tab);
        QCOMPARE(shown(), QStringList{"error: Operador informado não cadastrado."});
        key(Qt::Key_Escape);
        QCOMPARE(f->cdsDestinatarios->recordCount(), 1);
        QVERIFY(f->sbtIncluir->isEnabled());
        // Esc drops a row with a code still in its cell
        key(Qt::Key_F2);
        type(QStringLiteral("JOAO"));
        key(Qt::Key_Escape);
        QCOMPARE(f->cdsDestinatarios->recordCount(), 1);
        QCOMPARE(f->cdsDestinatarios->state(), host::DataSet::State::Browse);
        // a row without an operator is not left behind for the branch search: it is posted
        // first, which stops at its check
        m_dialogs.clearTranscript();
        key(Qt::Key_F2);
        QTest::mouseClick(f->btnFilialMatriz, Qt::LeftButton);
        // No pick is queued and the error is the only entry, so the branch list did not open over
        // the unfinished row.
        QCOMPARE(shown(), QStringList{"error: Operador deve ser informado."});
        key(Qt::Key_Escape);
        QCOMPARE(f->cdsDestinatarios->recordCount(), 1);
        // the operator column shows the code in the current row while it is selected, the name
        // elsewhere
        f->dbgDestinatarios->setFocus();
        QAbstractItemModel *rows = f->dbgDestinatarios->model();
        const int operatorColumn = f->dbgDestinatarios->columnOf(QStringLiteral("CDOPERADOR"));
        const int emailColumn = f->dbgDestinatarios->columnOf(QStringLiteral("DSEMAIL"));
        f->dbgDestinatarios->setCurrentIndex(rows->index(0, operatorColumn));
        // Trimmed because the field may hold the code padded with blanks.
        QCOMPARE(rows->index(0, operatorColumn).data().toString().trimmed(), QStringLiteral("CARLA"));
        f->dbgDestinatarios->setCurrentIndex(rows->index(0, emailColumn));
        QCOMPARE(rows->index(0, operatorColumn).data().toString(), QStringLiteral("Carla Gonçalves"));
        // deleting asks nothing
        m_dialogs.clearTranscript();
        key(Qt::Key_F4);
        QCOMPARE(f->cdsDestinatarios->recordCount(), 0);
        QCOMPARE(shown(), QStringList());
    }

    // Opened by CriaEnvioEmail, a recipient added with the keyboard, sent over SMTP.
    void sendsOverSmtp()
    {
        bool done = false;
        // Becomes null by itself when the screen is deleted, which is how the end of its life is
        // checked without touching a dead pointer.
        QPointer<TfrmEnviarEmailMatriz> screen;
        QTimer poll;
        // once the screen is on show: its loading runs the event loop too
        QObject::connect(&poll, &QTimer::timeout, [&] {
            TfrmEnviarEmailMatriz *f = pla07600::frmEnviarEmailMatriz;
            if (!f || !f->isVisible() || done)
                return;
            screen = f;
            // Stopped before waiting for the window, since that wait runs the event loop and the
            // timer would otherwise enter this function again.
            poll.stop();
            f->activateWindow();
            if (!QTest::qWaitForWindowActive(f))
                return;
            f->edtAssunto->setText(QStringLiteral("Cardápios aprovados — março"));
            f->menMensagem->setPlainText(QStringLiteral("Café, almoço e jantar aprovados.\nAtenciosamente,\nAna"));
            f->dbgDestinatarios->setFocus();
            key(Qt::Key_F2);
            type(QStringLiteral("JOAO"));
            key(Qt::Key_Tab);
            // Posts the row only if the Tab left it in editing; when it is stored already there is
            // nothing to confirm.
            if (f->sbtConfirmaDest->isEnabled())
                key(Qt::Key_Return, Qt::ControlModifier); // posts the row
            m_dialogs.clearTranscript();
            m_dialogs.answerMessage(host::mbYes);
            f->edtAssunto->setFocus();
            // Set before the last key, because sending closes the screen within that key's
            // handling; f is not used after it.
            done = true;
            key(Qt::Key_Return, Qt::ControlModifier); // sends
        });
        poll.start(50);
        QTimer safety;
        safety.setSingleShot(true);
        // If the steps stop early, nothing would close the screen and the call below would not
        // return. After 20 seconds this deletes the screen, and the check of done then fails the
        // test.
        QObject::connect(&safety, &QTimer::timeout, [] {
            if (pla07600::frmEnviarEmailMatriz)
                pla07600::frmEnviarEmailMatriz->deleteLater();
        });
        safety.start(20000);
        const int result = pla07600::CriaEnvioEmail();
        QVERIFY(done);
        // A result of 1 stands for a mail that was sent; a screen closed without sending gives 0,
        // as smtpDownDoesNotHoldTheOperator checks.
        QCOMPARE(result, 1);
        QVERIFY(!pla07600::frmEnviarEmailMatriz);
        QVERIFY2(screen.isNull(), "the screen outlives its send");
        QCOMPARE(shown(),
                 (QStringList{"information: Confirma envio do email aos destinatários informados?",
                              "information:  Email enviado com sucesso."}));
        // the wait indicator says what is going on while the server sends
        QStringList waits;
        // The entries that shown() leaves out. Both must be there, shown and then hidden, so the
        // indicator was also taken down after the send.
        for (const host::ScriptedDialogs::Entry &e : m_dialogs.transcript())
            if (e.kind == QLatin1String("wait"))
                waits << e.text + u' ' + e.answer;
        QCOMPARE(
            waits,
            (QStringList{"Enviando e-mail aos destinatários... shown", "Enviando e-mail aos destinatários... hidden"}));
        const QList<SmtpSink::Mail> mails = m_sink.messages();
        // One message carries both recipients; it is not sent once for each.
        QCOMPARE(mails.size(), 1);
        // the new row went in before the current one, and the list goes in its order
        QCOMPARE(mails[0].recipients, (QStringList{"joao@matriz.example.com", "carla@matriz.example.com"}));
        QCOMPARE(SmtpSink::header(mails[0].data, "Subject"), QStringLiteral("Cardápios aprovados — março"));
        QCOMPARE(SmtpSink::header(mails[0].data, "To"),
                 QStringLiteral("João Araújo <joao@matriz.example.com>, Carla Gonçalves <carla@matriz.example.com>"));
        QCOMPARE(SmtpSink::body(mails[0].data),
                 QStringLiteral("Café, almoço e jantar aprovados.\nAtenciosamente,\nAna"));
        // the approval screen keeps its connection
        QVERIFY(pla07600::frmAprovCardFil->netAprovCardFili->connected());
    }

    void localMail_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("no mail program") << 3 << "E-mail não enviado. Não há logon default para o usuário.";
        QTest::newRow("the program failed")
            << 4 << "E-mail não enviado. Um ou mais erros ocorreram e o email não foi enviado.";
        QTest::newRow("a status outside the table")
            << 7 << "Erro de envio do e-mail através dos recursos locais. Código do erro : 7";
        QTest::newRow("handed over") << 0 << "";
    }

    void localMail()
    {
        QFETCH(int, status);
        QFETCH(QString, error);
        const QString argsFile = m_tmp.filePath(QStringLiteral("args"));
        // Without this a row whose command never ran would read the arguments left by the row
        // before it.
        QFile::remove(argsFile);
        // The script finds both values in its environment, which the command started by the sender
        // inherits from this process.
        qputenv("MAIL_ARGS", argsFile.toLocal8Bit());
        qputenv("MAIL_STATUS", QByteArray::number(status));
        host::CommandMailSender command(m_tmp.filePath(QStringLiteral("mail-command")));
        m_services.setMailSender(&command);
        auto f = openScreen();
        QVERIFY(f);
        // Unticking the box takes the send away from the SMTP server and to the mail sender set in
        // the services.
        f->chbServSMTP->setChecked(false);
        f->edtAssunto->setText(QStringLiteral("Aprovação"));
        f->menMensagem->setPlainText(QStringLiteral("Linha 1\nLinha 2"));
        const qint64 before = registrations();
        m_dialogs.answerMessage(host::mbYes);
        f->sbtConfirma->click();
        // The sender is a local object, so the services must let go of it before the test ends.
        m_services.setMailSender(nullptr);
        QFile args(argsFile);
        QVERIFY(args.open(QIODevice::ReadOnly));
        // The script writes one argument a line, so the body, a single argument, fills two lines
        // here by its own line break. The recipient is passed as the bare address, without the
        // name.
        QCOMPARE(QString::fromUtf8(args.readAll()),
                 QStringLiteral("--utf8\n--subject\nAprovação\n--body\nLinha 1\nLinha 2\ncarla@matriz.example.com\n"));
        QCOMPARE(m_sink.messages().size(), 0);
        if (error.isEmpty()) {
            QCOMPARE(shown().last(), QStringLiteral("information:  Email enviado com sucesso."));
            // A successful hand-over leaves exactly one registration more and closes the screen; a
            // failed one must leave the count as it was and the screen open for another try.
            QCOMPARE(registrations(), before + 1);
            QVERIFY(!f->isVisible());
        } else {
            QCOMPARE(shown().last(), QStringLiteral("error: ") + error);
            QCOMPARE(registrations(), before); // withdrawn
            QVERIFY(f->isVisible());
        }
    }

    // With the mail server down: closing is refused before a send, the failure reads in
    // Portuguese, and afterwards closing asks (Esc or the window's button), "Não" staying.
    void smtpDownDoesNotHoldTheOperator()
    {
        auto f = openScreen();
        QVERIFY(f);
        f->edtAssunto->setFocus();
        key(Qt::Key_Escape);
        QCOMPARE(shown(), QStringList{"information: Envie o e-mail para a matriz antes de fechar esta tela."});
        QVERIFY(f->isVisible());

        // Kept because the port is needed after the stop, both for the expected message and to
        // start the sink again where the server was told to find it.
        const quint16 port = m_sink.port();
        m_sink.stop();
        // Runs however the test is left, also when a check fails halfway; the tests after this one
        // need the sink on the same port.
        const auto restart = qScopeGuard([&] { m_sink.start({QStringLiteral("desligado@matriz.example.com")}, port); });
        f->edtAssunto->setText(QStringLiteral("Aprovação"));
        f->menMensagem->setPlainText(QStringLiteral("Aprovados."));
        const qint64 before = registrations();
        m_dialogs.clearTranscript();
        m_dialogs.answerMessage(host::mbYes);
        f->sbtConfirma->click();
        // Two entries: the confirmation, answered with yes, and then the error. The failed send
        // must not add a further message.
        QCOMPARE(shown().size(), 2);
        QCOMPARE(shown().last(),
                 QStringLiteral("error: E-mail não enviado: servidor SMTP 127.0.0.1:%1 inacessível "
                                "(não foi possível conectar ao servidor).")
                     .arg(port));
        QCOMPARE(registrations(), before);
        QVERIFY(f->isVisible());

        m_dialogs.clearTranscript();
        m_dialogs.answerMessage(host::mbNo);
        // The first attempt goes through close(), like the window's button, and is answered with
        // no; the second uses Esc and is answered with yes. Both must ask the same question.
        f->close();
        QVERIFY(f->isVisible());
        m_dialogs.answerMessage(host::mbYes);
        f->edtAssunto->setFocus();
        key(Qt::Key_Escape);
        QCOMPARE(shown(),
                 (QStringList{"question: O e-mail não foi enviado. Fechar mesmo assim?",
                              "question: O e-mail não foi enviado. Fechar mesmo assim?"}));
        QVERIFY(!f->isVisible());
        QCOMPARE(f->result(), 0);
    }

    void missingCommandIsAFailure()
    {
        host::CommandMailSender missing(m_tmp.filePath(QStringLiteral("no-such-command")));
        // A command that cannot be started must come back as an ordinary failure code, which the
        // caller can report like any other.
        QCOMPARE(missing.send(QStringLiteral("s"), QStringLiteral("b"), {QStringLiteral("a@b.c")}, {}, {}, {},
                              host::moDirect),
                 host::MailFailure);
        // Each entry is a name followed by its address in angle brackets, and only the address is
        // kept. The separator after the last entry must not produce an empty third address.
        QCOMPARE(host::mailAddresses(QStringLiteral("Ana<a@b.c>;Bia Souza<b@c.d>;"), QStringLiteral(";")),
                 (QStringList{"a@b.c", "b@c.d"}));
    }
};

// Makes a QApplication, which the widgets need, and runs the tests. The include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_Pla07620)
#include "tst_pla07620.moc"
