// The restrictions screen linked directly, offscreen, with scripted dialogs, against the real
// planning-server on a temporary SQLite database holding contract restrictions.

#include "Cli_pla00113.h"
#include "Pkg_pla00113.h"
#include "restriction_fixture.h"
#include "unnamed_controls.h"

#include "host/data/client_data_set.h"
#include "host/data/data_source.h"
#include "host/net/net_connection.h"
#include "host/services/operation.h"
#include "host/context/services.h"
#include "host/ui/widgets/data_grid.h"
#include "scripted_dialogs.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTcpServer>
#include <QTest>
#include <QPointer>
#include <QTimer>

using namespace pla00113;

namespace {

// First day of the month the fixture fills with menus and restrictions; tests that need a good
// month pass it, and the row that passes 17 March shows that the day itself does not matter.
const QDate kMarch(2024, 3, 1);

QVariantList valuesFor(const QString &branch, const QString &service, const QDate &month)
{
    // the approval screen's list: its fifth value is the address of a flag of its own
    return {QStringLiteral("CALCULA"), branch, service, month, qint64(1)};
}

// One line per shown row: each visible column's text, joined by " | ".
QStringList shownRows(host::DataGrid *grid)
{
    // Columns come from the model, so their order is that of titles(). An empty cell still takes
    // its place: the forbidden shrimp has no limit and gives "0 |  | Não", with two spaces between
    // the bars.
    QStringList rows;
    const QAbstractItemModel *m = grid->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            cells << m->index(r, c).data().toString();
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows;
}

QStringList titles(host::DataGrid *grid)
{
    QStringList out;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        out << grid->model()->headerData(c, Qt::Horizontal).toString();
    return out;
}

} // namespace

// Qt Test calls initTestCase once, then init and cleanup around each test function and each of its
// data rows. The server and the login are therefore shared by the whole run, while dialogs,
// session and installed services are put back for each row. Two routes reach the screen: loaded()
// builds the form without running it modally, so its contents can be read at leisure, and
// CriaRestricoes or LoadScreen go through the module's own entry points.
class TestPla00113 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void showsEachRestrictionOfTheMenu_data();
    void showsEachRestrictionOfTheMenu();
    void brokenRowsAreRed();
    void failedCallIsAClearMessageAndNoScreen_data();
    void failedCallIsAClearMessageAndNoScreen();
    void badValuesGiveAClearMessage_data();
    void badValuesGiveAClearMessage();
    void opensModallyWithItsOwnConnectionAndClosesIt();

private:
    // Gives an empty pointer when FormCreate fails; the caller owns the screen, which must be gone
    // before cleanup looks for a leftover one.
    std::unique_ptr<TfrmRestrCardapio> loaded(const QString &branch, const QString &service, QDate month);
    QStringList messages() const;

    // Declared first and so destroyed last: the server process outlives the services and the
    // session that refer to it. m_dialogs likewise stands before m_services, which is given its
    // address.
    RestrictionFixture m_fixture;
    host::ScriptedDialogs m_dialogs;
    host::Services m_services;
    host::Session m_session;
};

// A failure here makes Qt Test skip the test functions, so a server that did not start is reported
// once, with its reason, and not as a series of failed screens.
void TestPla00113::initTestCase()
{
    const QString failed = m_fixture.setUp();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    m_session = m_fixture.login(QStringLiteral("ANA"), QStringLiteral("0001"));
    QVERIFY(m_session.loggedIn());
}

void TestPla00113::init()
{
    m_dialogs.clearTranscript();
    m_services.setDialogs(&m_dialogs);
    // Puts the good session back for each row, since the "server unreachable" row installs a copy
    // with a dead port.
    m_services.setSession(m_session);
    host::Services::install(&m_services);
}

void TestPla00113::cleanup()
{
    // A screen, a scripted answer or a wait indicator left over would leak into the next row, so
    // each of them fails the row that left it.
    QVERIFY(!frmRestrCardapio);
    QCOMPARE(m_dialogs.pendingAnswers(), 0);
    QVERIFY(!m_dialogs.waitShown());
    // The modal test's main form is a local variable, already destroyed when cleanup runs, so its
    // address must not stay in the services.
    m_services.setMainForm(nullptr);
    host::Services::install(nullptr);
}

QStringList TestPla00113::messages() const
{
    // Wait indicators are left out because the server call may show them even when all goes well;
    // an empty list thus means that no dialog was shown. An entry reads "error: text".
    QStringList out;
    for (const host::ScriptedDialogs::Entry &e : m_dialogs.transcript())
        if (e.kind != QLatin1String("wait"))
            out << e.kind + QStringLiteral(": ") + e.text;
    return out;
}

std::unique_ptr<TfrmRestrCardapio> TestPla00113::loaded(const QString &branch, const QString &service, QDate month)
{
    // The request goes in before FormCreate, which fetches the rows and fills the grid from it. A
    // failure inside the guard gives an empty pointer, and its message can then be read with
    // messages().
    auto screen = std::make_unique<TfrmRestrCardapio>();
    screen->setRequest(RestrictionRequest::fromValues(valuesFor(branch, service, month)));
    if (!host::runGuarded([&] { screen->FormCreate(); }))
        return {};
    return screen;
}

void TestPla00113::showsEachRestrictionOfTheMenu_data()
{
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QDate>("month");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("broken");
    QTest::addColumn<QString>("summary");

    // Meat is planned on 3 days against at most 2, hence "Sim"; pudding on 1 day meets the minimum
    // of 1, and shrimp on 0 days keeps the ban, hence "Não" twice and a summary of 1 in 3. The
    // 17th must still load the whole of March and show as 03/2024.
    QTest::newRow("breaks one, keeps two; any day of the month")
        << "0001"
        << "00001" << QDate(2024, 3, 17)
        << QStringList{"Carne vermelha no máximo 2 dias | No máximo | Categoria CARNE - Carnes | 3 | 2 | Sim",
                       "Pudim ao menos 1 dia | No mínimo | Produto P2 - Pudim | 1 | 1 | Não",
                       "Camarão proibido | Proibido | Produto P4 - Camarão | 0 |  | Não"}
        << 1 << "Restrições infringidas pelo cardápio: 1 de 3.";
    // An empty list is a normal result with a summary of its own, not an error. The session was
    // opened for branch 0001, so this row also shows that the branch comes from the values.
    QTest::newRow("service without restrictions")
        << "0002"
        << "00001" << kMarch << QStringList() << 0 << "Este serviço não tem restrições contratuais.";
}

void TestPla00113::showsEachRestrictionOfTheMenu()
{
    QFETCH(QString, branch);
    QFETCH(QString, service);
    QFETCH(QDate, month);
    QFETCH(QStringList, rows);
    QFETCH(int, broken);
    QFETCH(QString, summary);

    const std::unique_ptr<TfrmRestrCardapio> screen = loaded(branch, service, month);
    // Compared before the pointer is checked, so that a failed load shows the dialog's text in the
    // test log and not just a null screen.
    QCOMPARE(messages(), QStringList());
    QVERIFY(screen);
    QCOMPARE(screen->windowTitle(), QStringLiteral("Restrições Contratuais do Cardápio"));
    QCOMPARE(screen->lblCodTela->text(), QStringLiteral("PLA00113"));
    QCOMPARE(screen->edtFilial->text(), branch);
    QCOMPARE(screen->edtServico->text(), service);
    QCOMPARE(screen->edtMes->text(), QStringLiteral("03/2024"));
    QCOMPARE(titles(screen->dbgRestricoes),
             (QStringList{"Restrição", "Tipo", "Categoria ou produto", "Dias planejados", "Limite", "Infringida"}));
    QCOMPARE(shownRows(screen->dbgRestricoes), rows);
    // every title and text fits its column in the font in use
    host::DataGrid *grid = screen->dbgRestricoes;
    // Header and cells may use different fonts, so each is measured with its own. The 8 added
    // pixels leave room around the text: one 60 pixels wide needs a column of at least 68.
    const QFontMetrics cell(grid->font());
    const QFontMetrics title(grid->horizontalHeader()->font());
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        const QString t = grid->model()->headerData(c, Qt::Horizontal).toString();
        QVERIFY2(title.horizontalAdvance(t) + 8 <= grid->columnWidth(c), qPrintable(t));
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            const QString text = grid->model()->index(r, c).data().toString();
            QVERIFY2(cell.horizontalAdvance(text) + 8 <= grid->columnWidth(c), qPrintable(text));
        }
    }
    QCOMPARE(screen->QtdInfringidas(), broken);
    QCOMPARE(screen->lblResumo->text(), summary);
    // The screen has not been shown yet, so isVisible() would be false for every control;
    // isVisibleTo() tells whether the button would appear once the screen does.
    QVERIFY(!screen->sbtConfirma->isVisibleTo(screen.get()));
    QCOMPARE(screen->sbtCancel->text(), QStringLiteral("Fechar"));

    // a list to read, never to change
    QVERIFY(!screen->cdsRestricoes->insert());
    // On an empty set there is nothing to delete and a refusal would prove nothing, so deletion is
    // tried only when there are rows. The record count below shows that neither attempt changed
    // the list.
    if (!rows.isEmpty())
        QVERIFY(!screen->cdsRestricoes->deleteRecord());
    QCOMPARE(screen->cdsRestricoes->recordCount(), rows.size());

    // read out with its captions: each field Tab reaches has a name
    screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
    const QStringList unnamed = unnamedControls(screen.get());
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
}

void TestPla00113::brokenRowsAreRed()
{
    const std::unique_ptr<TfrmRestrCardapio> screen = loaded(QStringLiteral("0001"), QStringLiteral("00001"), kMarch);
    QVERIFY(screen);
    screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
    host::DataGrid *grid = screen->dbgRestricoes;
    const int column = grid->columnOf(QStringLiteral("DSTIPORESTR")); // not the current cell
    // The viewport is grabbed, not the whole grid, because visualRect() gives viewport
    // coordinates; with the header in the picture each sample would fall too high. Both rows are
    // read from the same picture.
    const QImage image = grid->viewport()->grab().toImage();
    const auto background = [&](int row) {
        // Samples near the right edge at half height, to read the cell's fill and not the letters
        // of its text.
        const QRect cell = grid->visualRect(grid->model()->index(row, column));
        return QColor(image.pixel(cell.right() - 2, cell.center().y()));
    };
    const QColor brokenRow = background(0);
    const QColor keptRow = background(1);
    // Ranges rather than exact colours leave room for the style's palette. A fill of 255, 200, 200
    // passes with a difference of 55 between red and green, while white fails because its green is
    // 255; the kept row must be nearly neutral between the two.
    QVERIFY2(brokenRow.red() > 200 && brokenRow.green() < 220 && brokenRow.red() - brokenRow.green() > 30,
             qPrintable(brokenRow.name()));
    QVERIFY2(keptRow != brokenRow && qAbs(keptRow.red() - keptRow.green()) < 30, qPrintable(keptRow.name()));
    screen->close();
}

void TestPla00113::failedCallIsAClearMessageAndNoScreen_data()
{
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QDate>("month");
    QTest::addColumn<bool>("serverDown");
    QTest::addColumn<QString>("reason");

    // The fixture's menus are for March, so May reaches the server and is refused there. In this
    // row and the next the server's answer is known and is compared word for word.
    QTest::newRow("no menu that month") << "0001" << QDate(2024, 5, 1) << false
                                        << "Não há cardápio do serviço 00001 da filial 0001 em 05/2024.";
    QTest::newRow("branch of another operator")
        << "0003" << kMarch << false << "Filial 0003 não está liberada para o operador ANA.";
    // The reason is left empty because the text of a network error depends on the system; the test
    // then asks only for the prefix and some text after it.
    QTest::newRow("server unreachable") << "0001" << kMarch << true << "";
}

void TestPla00113::failedCallIsAClearMessageAndNoScreen()
{
    QFETCH(QString, branch);
    QFETCH(QDate, month);
    QFETCH(bool, serverDown);
    QFETCH(QString, reason);
    if (serverDown) {
        // a port that was free a moment ago: nobody answers there
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // Only this copy gets the dead port; m_session stays good for the rows that follow.
        host::Session s = m_session;
        s.webPort = probe.serverPort();
        probe.close();
        m_services.setSession(s);
    }

    // The guard's result is not looked at: what counts is that the operator sees exactly one
    // message, so a failure reported twice or not at all breaks the test.
    host::runGuarded([&] { CriaRestricoes(valuesFor(branch, QStringLiteral("00001"), month)); });
    const QStringList shown = messages();
    QCOMPARE(shown.size(), 1);
    const QString prefix = QStringLiteral("error: Não foi possível obter as restrições contratuais do cardápio: ");
    QVERIFY2(shown.constFirst().startsWith(prefix), qPrintable(shown.constFirst()));
    QVERIFY2(shown.constFirst().size() > prefix.size() + 5, "the reason is given");
    if (!reason.isEmpty())
        QCOMPARE(shown.constFirst(), prefix + reason);
    QVERIFY(!frmRestrCardapio);
}

void TestPla00113::badValuesGiveAClearMessage_data()
{
    QTest::addColumn<QByteArray>("code");
    // Tells a null list pointer from a list without values, which the values column alone could
    // not express.
    QTest::addColumn<bool>("noValues");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("message");

    const QString b = QStringLiteral("0001");
    const QString s = QStringLiteral("00001");
    const QString mode = QStringLiteral("CALCULA");
    QTest::newRow("another screen") << QByteArray("PLA07600") << false << valuesFor(b, s, kMarch)
                                    << "O módulo PKG_PLA00113 não tem a tela \"PLA07600\".";
    // A default QByteArray is null, not merely empty, and so reaches LoadScreen as a null pointer;
    // the message then quotes an empty code.
    QTest::newRow("no code") << QByteArray() << false << valuesFor(b, s, kMarch)
                             << "O módulo PKG_PLA00113 não tem a tela \"\".";
    QTest::newRow("no value list") << QByteArray("PLA00113") << true << QVariantList()
                                   << "Tela PLA00113: nenhum valor foi recebido.";
    QTest::newRow("three values") << QByteArray("PLA00113") << false << QVariantList{mode, b, s}
                                  << "Tela PLA00113: esperados o modo, a filial, o serviço e o mês do cardápio "
                                     "(4 ou 5 valores); recebidos 3.";
    // The lower-case code must still find the screen: the complaint is about the six values, not
    // about the code. The rows below pass four values, which is a valid count, so that they fail
    // on the value they name.
    QTest::newRow("six values") << QByteArray("pla00113") << false << (valuesFor(b, s, kMarch) << QVariant(1))
                                << "Tela PLA00113: esperados o modo, a filial, o serviço e o mês do cardápio "
                                   "(4 ou 5 valores); recebidos 6.";
    QTest::newRow("unknown mode") << QByteArray("PLA00113") << false << QVariantList{"MOSTRA", b, s, kMarch}
                                  << "Tela PLA00113: modo \"MOSTRA\" desconhecido; o modo esperado é \"CALCULA\".";
    // Four spaces fit the length of a branch code but must count as empty.
    QTest::newRow("empty branch") << QByteArray("PLA00113") << false << QVariantList{mode, "    ", s, kMarch}
                                  << "Tela PLA00113: filial deve ser informada.";
    // A number is refused rather than turned into text, since 1 would lose the zeros of "0001".
    // The message counts positions from 1, so the branch is value 2.
    QTest::newRow("branch as a number")
        << QByteArray("PLA00113") << false << QVariantList{mode, 1, s, kMarch}
        << "Tela PLA00113: o código de filial deve ser um texto (valor 2 recebido: int).";
    QTest::newRow("branch too long") << QByteArray("PLA00113") << false << QVariantList{mode, "00001", s, kMarch}
                                     << "Tela PLA00113: o código de filial \"00001\" tem mais de 4 caracteres.";
    // A null value is reported as a wrong type, whereas the empty text of the next row has the
    // right type and is reported as not filled in.
    QTest::newRow("no service") << QByteArray("PLA00113") << false << QVariantList{mode, b, QVariant(), kMarch}
                                << "Tela PLA00113: o código de serviço deve ser um texto (valor 3 recebido: nulo).";
    QTest::newRow("empty service") << QByteArray("PLA00113") << false << QVariantList{mode, b, "", kMarch}
                                   << "Tela PLA00113: serviço deve ser informado.";
    QTest::newRow("month as text") << QByteArray("PLA00113") << false << QVariantList{mode, b, s, "03/2024"}
                                   << "Tela PLA00113: o mês do cardápio deve ser uma data válida.";
    // This value does have the date type but holds no date, so checking the type alone would let
    // it through.
    QTest::newRow("invalid month") << QByteArray("PLA00113") << false << QVariantList{mode, b, s, QDate()}
                                   << "Tela PLA00113: o mês do cardápio deve ser uma data válida.";
}

void TestPla00113::badValuesGiveAClearMessage()
{
    QFETCH(QByteArray, code);
    QFETCH(bool, noValues);
    QFETCH(QVariantList, values);
    QFETCH(QString, message);
    // Called without runGuarded on purpose of the check: LoadScreen must turn the failure into a
    // dialog itself, and an exception that escaped would fail the test. isNull() rather than
    // isEmpty() decides when the code goes in as a null pointer.
    LoadScreen(code.isNull() ? nullptr : code.constData(), noValues ? nullptr : &values);
    QCOMPARE(messages(), QStringList{QStringLiteral("error: ") + message});
}

// LoadScreen returns only after the modal screen has closed, so the checks run from a timer inside
// the screen's own event loop and the outcome is read afterwards.
void TestPla00113::opensModallyWithItsOwnConnectionAndClosesIt()
{
    QWidget mainForm;
    mainForm.show();
    m_services.setMainForm(&mainForm);

    // the server call runs an event loop of its own: wait until the screen is on show
    bool seen = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *screen = frmRestrCardapio.data();
        if (!screen || !screen->isVisible())
            return;
        // Stopped before the checks, because the wait further down runs the event loop and the
        // timer would otherwise enter this function again.
        poll.stop();
        QCOMPARE(QApplication::activeModalWidget(), screen);
        QVERIFY(screen->isWindow());
        QCOMPARE(screen->parentWidget(), &mainForm);
        // the design's size, wider when the font needs it for the grid's columns
        QCOMPARE(screen->height(), 330);
        QVERIFY(screen->width() >= 700);
        // The columns together fit the visible width, so no sideways scrolling is needed.
        QVERIFY(screen->dbgRestricoes->horizontalHeader()->length() <= screen->dbgRestricoes->viewport()->width());
        QCOMPARE(screen->dbgRestricoes->model()->rowCount(), 3);
        host::TNetConnection *net = screen->netAprovCardFili;
        QCOMPARE(net->serverName(), QStringLiteral("PLA07600.rdmAprovCardFili"));
        QCOMPARE(net->port(), m_session.webPort);
        QVERIFY(net->connected());
        // Escape closes the screen as "Fechar" does
        QPointer<host::TNetConnection> closing(net);
        QTest::keyClick(screen->dbgRestricoes, Qt::Key_Escape);
        // on a loaded machine the socket may take a moment to finish closing
        QTRY_VERIFY_WITH_TIMEOUT(!closing || !closing->connected(), 5000);
        // Set last: a failed check returns from this function only, which leaves the flag false
        // for the test outside to notice.
        seen = true;
    });
    poll.start(10);
    // should the screen not close, this ends the test instead of hanging it
    QTimer safety;
    // Runs for 20 seconds, well beyond the 5 allowed for the connection to close. On a normal run
    // it is destroyed with the test function before it fires.
    safety.setSingleShot(true);
    connect(&safety, &QTimer::timeout, this, [] {
        if (frmRestrCardapio)
            frmRestrCardapio->close();
    });
    safety.start(20000);

    // a fifth value that would crash the test if it were taken for an address
    const QVariantList values = valuesFor(QStringLiteral("0001"), QStringLiteral("00001"), kMarch);
    const QByteArray code("PLA00113");
    LoadScreen(code.constData(), &values);
    QVERIFY(seen);
    QCOMPARE(messages(), QStringList());
    QVERIFY(!frmRestrCardapio);
}

// Supplies main() with the application object that widgets need. The moc include after it is
// required because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestPla00113)
#include "tst_pla00113.moc"
