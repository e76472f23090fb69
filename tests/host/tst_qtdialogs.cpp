// The Qt dialogs service, answered through the real widgets.

#include "approval_rows.h"
#include "modal_answer.h"

#include "host/data/client_data_set.h"
#include "host/data/data_source.h"
#include "host/services/operation.h"
#include "host/context/services.h"
#include "host/services/show_avi.h"
#include "host/ui/widgets/column_fit.h"
#include "host/ui/dialogs/qt_dialogs.h"

#include <QHeaderView>
#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTableView>
#include <QScopeGuard>
#include <QTest>

using namespace host;

namespace {

// Three branches behind a one-character mark field. Each row lists its values in the order of the
// fields, and all marks start as "N", so any tick seen in a picker comes from the list it was
// given and not from these rows.
wire::DataPacket branches()
{
    wire::DataPacket p;
    p.fields = {{QStringLiteral("IDMARCADO"), wire::FieldType::String, 1},
                {QStringLiteral("CDFILIAL"), wire::FieldType::String, 4},
                {QStringLiteral("NMFILIAL"), wire::FieldType::String, 30}};
    p.rows = {{"N", "0001", "Centro"}, {"N", "0002", "Norte"}, {"N", "0003", "Sul"}};
    return p;
}

// The service picker's source: a hidden key, then branch and code before the name.
wire::DataPacket services()
{
    wire::DataPacket p;
    // The key is the branch code and the service code joined: "0001" and "ALMOC" give "0001ALMOC",
    // which is the full nine characters of the field.
    p.fields = {{QStringLiteral("CDSERVICO"), wire::FieldType::String, 9},
                {QStringLiteral("CDFILIAL"), wire::FieldType::String, 4},
                {QStringLiteral("CDSERVFILI"), wire::FieldType::String, 5},
                {QStringLiteral("NMSERVICO"), wire::FieldType::String, 40}};
    // The second name has 44 characters, well past the display width of 30 that the column test
    // sets, so there is a name that may not fit its column.
    p.rows = {{"0001ALMOC", "0001", "ALMOC", QStringLiteral("Almoço")},
              {"0004DESJM", "0004", "DESJM", QStringLiteral("Jantar dos plantonistas da ala de internação")}};
    return p;
}

// Selects the row whose text in column holds key, as the arrow keys would.
void goToRow(QTableView *view, const QString &key)
{
    // This is the model the view shows, so when a filter is active only the rows that pass it can
    // be found.
    QAbstractItemModel *m = view->model();
    for (int r = 0; r < m->rowCount(); ++r)
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->index(r, c).data().toString() == key) {
                // Column 0 becomes current whichever column matched, because the check box sits
                // there and the Space key sent afterwards has to reach it.
                view->setCurrentIndex(m->index(r, 0));
                return;
            }
    // QFAIL records the failure and returns from this helper only. The calling lambda carries on,
    // so it still gets to the click that closes the dialog.
    QFAIL(qPrintable(QStringLiteral("no row %1").arg(key)));
}

} // namespace

// Each test runs against its own main window, dialogs service and service registry. The usual
// shape is to arm a ModalAnswer with a lambda first and then make the blocking dialog call. The
// lambda acts on the open dialog and stores what it saw in locals, which the test compares once
// the call has returned. Slots ending in _data supply the rows for the slot of the same name.
class TestQtDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init before and cleanup after each test function, and again for each data row,
    // so no row sees the dialogs or windows of the one before.
    void init();
    void cleanup();
    void messageAnswers_data();
    void messageAnswers();
    void alertCountsFromTen();
    void pickFiltersAndMovesTheDataSet();
    void pickWithoutRowsShowsTheEmptyText_data();
    void pickWithoutRowsShowsTheEmptyText();
    void pickListReadsAndRewritesTheList_data();
    void pickListReadsAndRewritesTheList();
    void pickListGivenUpKeepsTheList();
    void pickListTicksFromTheKeyboardAfterTheFilter();
    void pickersShowTheirColumnsWhole_data();
    void pickersShowTheirColumnsWhole();
    void waitIndicatorIsHiddenOnEveryPath();
    void loginPromptHandsBackWhatWasTyped();
    void loginPromptTakesReturnFromFieldToField();

private:
    // The order of these three matters: the dialogs are built on the main window, and the registry
    // is given raw pointers to both. Members are destroyed in reverse order, so whatever points at
    // another object goes before it.
    std::unique_ptr<QMainWindow> m_main;
    std::unique_ptr<QtDialogs> m_dialogs;
    std::unique_ptr<Services> m_services;
};

void TestQtDialogs::init()
{
    m_main = std::make_unique<QMainWindow>();
    m_main->resize(600, 400);
    m_main->show();
    // The main window has to exist by now, since its raw pointer is handed over here and ownership
    // stays with m_main.
    m_dialogs = std::make_unique<QtDialogs>(m_main.get());
    m_services = std::make_unique<Services>();
    m_services->setDialogs(m_dialogs.get());
    m_services->setMainForm(m_main.get());
    // Installed last, when the registry already knows its dialogs and main form. MsgAlertEx,
    // WaitIndicator and runGuarded are called without a service argument and depend on this
    // installation.
    Services::install(m_services.get());
}

void TestQtDialogs::cleanup()
{
    // Uninstalled before anything is destroyed, so the global entry never points at a deleted
    // registry. The resets then run opposite to init: registry, dialogs, window.
    Services::install(nullptr);
    m_services.reset();
    m_dialogs.reset();
    m_main.reset();
}

void TestQtDialogs::messageAnswers_data()
{
    // The flags travel as uint because QFETCH needs the exact type the column was declared with;
    // this is why each row casts its buttons.
    QTest::addColumn<uint>("buttons");
    QTest::addColumn<QString>("click"); // empty: Escape
    QTest::addColumn<uint>("expected");
    QTest::newRow("yes/no, no") << uint(mbYes | mbNo) << QStringLiteral("Não") << uint(mbNo);
    QTest::newRow("yes/no, yes") << uint(mbYes | mbNo) << QStringLiteral("Sim") << uint(mbYes);
    QTest::newRow("yes/no/cancel, cancel")
        << uint(mbYes | mbNo | mbCancel) << QStringLiteral("Cancelar") << uint(mbCancel);
    // Escape depends on the buttons offered: with Yes and No alone it counts as No, and once
    // Cancel is among them it counts as Cancel, as the next row shows.
    QTest::newRow("yes/no, escape is no") << uint(mbYes | mbNo) << QString() << uint(mbNo);
    QTest::newRow("yes/no/cancel, escape is cancel") << uint(mbYes | mbNo | mbCancel) << QString() << uint(mbCancel);
    // With no button asked for, the box still offers OK and reports mbOK, not mbNone.
    QTest::newRow("none given is OK") << uint(mbNone) << QStringLiteral("OK") << uint(mbOK);
}

void TestQtDialogs::messageAnswers()
{
    QFETCH(uint, buttons);
    QFETCH(QString, click);
    QFETCH(uint, expected);
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Armed before message() is called, because that call does not return until the box is
    // answered. The lambda writes to the locals above by reference, so they must outlive the call.
    ModalAnswer answer([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        // A failing QVERIFY leaves only this lambda, not the test function.
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        if (click.isEmpty())
            QTest::keyClick(box, Qt::Key_Escape);
        else
            clickButton(box, click);
    });
    const MsgButton got = m_dialogs->message(MsgType::Confirmation, QStringLiteral("Confirmação"),
                                             QStringLiteral("Confirma operação?"), buttons);
    // Checked first, so that a box nobody answered is reported as such and not as a wrong button.
    QVERIFY(!answer.timedOut());
    QCOMPARE(uint(got), expected);
    QCOMPARE(title, QStringLiteral("Confirmação"));
    QCOMPARE(text, QStringLiteral("Confirma operação?"));
    QCOMPARE(icon, QMessageBox::Question);
}

void TestQtDialogs::alertCountsFromTen()
{
    const QStringList captions{QStringLiteral("Sim"), QStringLiteral("Não"), QStringLiteral("Cancelar")};
    ModalAnswer second([](QWidget *w) { clickButton(w, QStringLiteral("Não")); });
    // The result is 10 plus the position of the caption in the list. "Não" is at position 1, so it
    // gives 11.
    QCOMPARE(MsgAlertEx(QStringLiteral("Existe(m) cardápio(s) fora da meta. Confirma liberação?"), MsgType::Information,
                        captions, 2, 0, 0),
             11);
    // Armed only after the first alert has returned, so each answer meets its own box. Escape
    // gives 12, the value of "Cancelar" at position 2.
    ModalAnswer escape([](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
    QCOMPARE(MsgAlertEx(QStringLiteral("Confirma?"), MsgType::Information, captions), 12);
    QVERIFY(second.answered() && escape.answered());
}

void TestQtDialogs::pickFiltersAndMovesTheDataSet()
{
    ClientDataSet ds;
    ds.setData(approvalRows());
    DataSource source(&ds);
    int shownRows = -1;
    ModalAnswer pick([&](QWidget *w) {
        auto *filter = w->findChild<QLineEdit *>(QStringLiteral("filter"));
        auto *view = w->findChild<QTableView *>(QStringLiteral("rows"));
        QVERIFY(filter && view);
        QTest::keyClicks(filter, QStringLiteral("CEIA"));
        // Counted after typing and before Return, while the dialog is still open, so it measures
        // what the filter left.
        shownRows = view->model()->rowCount();
        QTest::keyClick(filter, Qt::Key_Return);
    });
    QVERIFY(m_dialogs->pick(&source, QStringLiteral("Serviço"), QStringLiteral("Não há serviço.")));
    QCOMPARE(shownRows, 1);
    // The one row left is row 0 of the filtered view but record 3 of the data set. This shows that
    // the choice is mapped back through the filter; using the view's row number directly would
    // land on record 1.
    QCOMPARE(ds.recNo(), 3);

    ModalAnswer giveUp([](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
    QVERIFY(!m_dialogs->pick(&source, QStringLiteral("Serviço"), QString()));
    // Giving up returns false and leaves the data set on the record of the earlier pick.
    QCOMPARE(ds.recNo(), 3);
    QVERIFY(giveUp.answered());
}

void TestQtDialogs::pickWithoutRowsShowsTheEmptyText_data()
{
    QTest::addColumn<QString>("emptyText");
    QTest::addColumn<QString>("shown");
    QTest::newRow("its own text") << QStringLiteral("Não há cardápio cadastrado.")
                                  << QStringLiteral("Não há cardápio cadastrado.");
    // An empty text falls back to the service's own default. The row asks noRowsText() for it, so
    // the wording is kept in one place.
    QTest::newRow("no text given") << QString() << QtDialogs::noRowsText();
}

void TestQtDialogs::pickWithoutRowsShowsTheEmptyText()
{
    QFETCH(QString, emptyText);
    QFETCH(QString, shown);
    ClientDataSet ds;
    wire::DataPacket none = branches();
    // The fields stay and only the rows go, giving a data set that has columns but no records.
    none.rows.clear();
    ds.setData(none);
    DataSource source(&ds);
    QString text;
    // With no rows, the modal window that appears is a message box in place of the picker, and
    // pick() returns false once it is closed.
    ModalAnswer box([&](QWidget *w) {
        text = qobject_cast<QMessageBox *>(w)->text();
        clickButton(w, QStringLiteral("OK"));
    });
    QVERIFY(!m_dialogs->pick(&source, QStringLiteral("Mês"), emptyText));
    QCOMPARE(text, shown);
}

void TestQtDialogs::pickListReadsAndRewritesTheList_data()
{
    // A list wraps its keys in underscores, as in "_0001_0003_", and no keys is the empty string.
    // The toggle column names the rows whose box gets a Space, so a key already ticked is unticked
    // by it.
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("toggle");
    QTest::addColumn<QStringList>("startChecked");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty, pick one") << QString() << QStringList{"0002"} << QStringList{} << "_0002_";
    QTest::newRow("uncheck one of two") << "_0001_0003_" << QStringList{"0001"} << QStringList{"0001", "0003"}
                                        << "_0003_";
    // The doubled underscore at the end holds no key and ticks nothing. Ticking 0002 after 0003
    // still gives "_0002_0003_", since the result follows the rows and not the order of ticking.
    QTest::newRow("appended separator, data set order")
        << "_0003__" << QStringList{"0002"} << QStringList{"0003"} << "_0002_0003_";
    // Nothing is toggled here, yet OK rewrites the list: 0009 matches no row, so only 0001
    // survives.
    QTest::newRow("key no row offers is dropped") << "_0009_0001_" << QStringList{} << QStringList{"0001"} << "_0001_";
    // Without any tick the result is an empty string, not a lone separator.
    QTest::newRow("last one unchecked gives empty")
        << "_0001_" << QStringList{"0001"} << QStringList{"0001"} << QString();
}

void TestQtDialogs::pickListReadsAndRewritesTheList()
{
    QFETCH(QString, list);
    QFETCH(QStringList, toggle);
    QFETCH(QStringList, startChecked);
    QFETCH(QString, expected);
    ClientDataSet ds;
    ds.setData(branches());
    DataSource source(&ds);
    QStringList checkedAtStart;
    ModalAnswer pick([&](QWidget *w) {
        auto *view = w->findChild<QTableView *>(QStringLiteral("rows"));
        QAbstractItemModel *m = view->model();
        // Ticks are read before any key is sent, so this captures what pickList made of the
        // incoming list. The box is in column 0 and the branch code in column 1.
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked)
                checkedAtStart << m->index(r, 1).data().toString();
        for (const QString &key : toggle) {
            goToRow(view, key);
            QTest::keyClick(view, Qt::Key_Space);
        }
        clickButton(w, QStringLiteral("OK"));
    });
    // The list goes in and comes out through the same variable: it sets the starting ticks and is
    // overwritten on OK.
    QVERIFY(m_dialogs->pickList(&source, QStringLiteral("CDFILIAL"), QStringLiteral("Filial"), list));
    QCOMPARE(checkedAtStart, startChecked);
    QCOMPARE(list, expected);
}

void TestQtDialogs::pickListGivenUpKeepsTheList()
{
    ClientDataSet ds;
    ds.setData(branches());
    DataSource source(&ds);
    QString list = QStringLiteral("_0001_");
    ModalAnswer pick([&](QWidget *w) {
        auto *view = w->findChild<QTableView *>(QStringLiteral("rows"));
        goToRow(view, QStringLiteral("0002"));
        // The tick on 0002 is really made before cancelling, so an unchanged list proves that
        // changes are held back until OK.
        QTest::keyClick(view, Qt::Key_Space);
        clickButton(w, QStringLiteral("Cancelar"));
    });
    QVERIFY(!m_dialogs->pickList(&source, QStringLiteral("CDFILIAL"), QStringLiteral("Filial"), list));
    QCOMPARE(list, QStringLiteral("_0001_"));
}

// A filter typed with a slip that matched nothing, corrected, then Tab to the list and Space.
void TestQtDialogs::pickListTicksFromTheKeyboardAfterTheFilter()
{
    ClientDataSet ds;
    ds.setData(branches());
    DataSource source(&ds);
    QString list;
    ModalAnswer pick([&](QWidget *w) {
        auto *filter = w->findChild<QLineEdit *>(QStringLiteral("filter"));
        QVERIFY(filter);
        // Focus arrives through the event loop after the dialog opens, so this waits for it
        // instead of testing once.
        QTRY_COMPARE(QApplication::focusWidget(), filter);
        // "Nortx" matches no branch and empties the list. Backspace leaves "Nort", which brings
        // back the row of "Norte", code 0002.
        QTest::keyClicks(filter, QStringLiteral("Nortx"));
        QTest::keyClick(filter, Qt::Key_Backspace);
        QTest::keyClick(filter, Qt::Key_Tab);
        // Space goes to whichever widget has the focus, not straight to the view. The tick
        // therefore succeeds only if Tab reached the list and a row is current there again after
        // the filter had emptied it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        clickButton(w, QStringLiteral("OK"));
    });
    QVERIFY(m_dialogs->pickList(&source, QStringLiteral("CDFILIAL"), QStringLiteral("Filial"), list));
    QCOMPARE(list, QStringLiteral("_0002_"));
}

void TestQtDialogs::pickersShowTheirColumnsWhole_data()
{
    QTest::addColumn<bool>("many");
    QTest::addColumn<bool>("serviceShape");
    QTest::addColumn<QStringList>("titles");
    // The first title is empty because the mark field IDMARCADO shows only its box and no heading.
    QTest::newRow("branches, marks of their own") << true << false << QStringList{"", "CDFILIAL", "NMFILIAL"};
    QTest::newRow("services") << true << true << QStringList{"Filial", QStringLiteral("Serviço"), "Nome"};
    QTest::newRow("single pick") << false << true << QStringList{"Filial", QStringLiteral("Serviço"), "Nome"};
}

// Every title and every code fits its column in the font in use, beside the box where there
// is one; a mark column of the data set shows its box alone; a cut cell is whole in its tooltip.
void TestQtDialogs::pickersShowTheirColumnsWhole()
{
    QFETCH(bool, many);
    QFETCH(bool, serviceShape);
    QFETCH(QStringList, titles);
    ClientDataSet ds;
    ds.setData(serviceShape ? services() : branches());
    if (serviceShape) {
        // The hidden key takes no column in the picker, so the visible fields count from 0:
        // branch, code, name. It still serves as the key field for pickList below.
        ds.fieldByName(QStringLiteral("CDSERVICO"))->setVisible(false);
        ds.fieldByName(QStringLiteral("CDFILIAL"))->setDisplayLabel(QStringLiteral("Filial"));
        ds.fieldByName(QStringLiteral("CDFILIAL"))->setDisplayWidth(6);
        ds.fieldByName(QStringLiteral("CDSERVFILI"))->setDisplayLabel(QStringLiteral("Serviço"));
        ds.fieldByName(QStringLiteral("NMSERVICO"))->setDisplayLabel(QStringLiteral("Nome"));
        ds.fieldByName(QStringLiteral("NMSERVICO"))->setDisplayWidth(30);
    }
    DataSource source(&ds);
    QStringList shownTitles;
    // A starting value that is not empty separates "never asked" from the empty answer expected of
    // a cell that fits.
    QString fittingCodeTip = QStringLiteral("none asked");
    QString cutCodeTip;
    ModalAnswer pick([&](QWidget *w) {
        // A failing check returns from the lambda early. The guard still presses the cancel button
        // then, without which the dialog would stay open and the picker call would not return.
        const auto close = qScopeGuard([w] { clickButton(w, QStringLiteral("Cancelar")); });
        auto *view = w->findChild<QTableView *>(QStringLiteral("rows"));
        QAbstractItemModel *m = view->model();
        // Room for the check box is the indicator width of the current style plus 6 pixels, and
        // nothing for the single pick, which has no boxes.
        const int box = many ? view->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6 : 0;
        const QFontMetrics cell(view->font());
        const QFontMetrics title(view->horizontalHeader()->font());
        for (int c = 0; c < m->columnCount(); ++c) {
            if (view->isColumnHidden(c))
                continue;
            const QString t = m->headerData(c, Qt::Horizontal).toString();
            shownTitles << t;
            // Titles are measured in the header's font and cells in the view's own, as the two can
            // differ. Both get 8 pixels beyond the text.
            QVERIFY2(title.horizontalAdvance(t) + 8 <= view->columnWidth(c), qPrintable(t));
            for (int r = 0; r < m->rowCount(); ++r) {
                const QString text = m->index(r, c).data().toString();
                if (c == 2 && serviceShape)
                    continue; // the names may be cut
                const int need = text.isEmpty() ? 0 : cell.horizontalAdvance(text) + 8;
                // Only column 0 must also hold the box. A mark cell without text needs the box
                // width alone, while a branch code in that column needs its text and the box side
                // by side.
                QVERIFY2(need + (c == 0 ? box : 0) <= view->columnWidth(c), qPrintable(text));
            }
        }
        if (serviceShape) {
            fittingCodeTip = clippedText(view, m->index(1, 1));
            // Narrowing the column to 20 pixels forces the same cell to be cut, so its tooltip
            // text changes from empty to the whole code "DESJM".
            view->setColumnWidth(1, 20);
            cutCodeTip = clippedText(view, m->index(1, 1));
        }
    });
    QString list;
    if (many)
        m_dialogs->pickList(&source, serviceShape ? QStringLiteral("CDSERVICO") : QStringLiteral("CDFILIAL"),
                            QStringLiteral("Serviço"), list);
    else
        m_dialogs->pick(&source, QStringLiteral("Serviço"), QString());
    // The pickers' return values are ignored because the dialog is cancelled on purpose. This
    // check is what shows that a dialog came up and the lambda ran.
    QVERIFY(pick.answered());
    QCOMPARE(shownTitles, titles);
    if (serviceShape) {
        QCOMPARE(fittingCodeTip, QString());
        QCOMPARE(cutCodeTip, QStringLiteral("DESJM"));
    }
}

void TestQtDialogs::waitIndicatorIsHiddenOnEveryPath()
{
    bool shownDuringCall = false;
    QString textDuringCall;
    bool hiddenUnderTheBox = false;
    // This answers the error box that runGuarded opens for the exception thrown below. It looks at
    // the wait window while that box is open, since the indicator must be gone before the user
    // reads the message.
    ModalAnswer box([&](QWidget *w) {
        hiddenUnderTheBox = !m_dialogs->waitWindow()->isVisible();
        clickButton(w, QStringLiteral("OK"));
    });
    const bool ok = runGuarded([&] {
        // The indicator lives inside the guarded lambda, so the throw destroys it during
        // unwinding, before the handler that shows the error runs.
        WaitIndicator wait(QStringLiteral("Calculando custos do cardápio..."));
        shownDuringCall = m_dialogs->waitWindow()->isVisible();
        textDuringCall = m_dialogs->waitWindow()->text();
        throw ServerError(ErrConnection, QStringLiteral("O servidor não respondeu."));
    });
    QVERIFY(!ok);
    QVERIFY(shownDuringCall);
    QCOMPARE(textDuringCall, QStringLiteral("Calculando custos do cardápio..."));
    QVERIFY(box.answered());
    QVERIFY(hiddenUnderTheBox);
    // Both the service's own state and the real window are checked, as one could be reset without
    // the other.
    QVERIFY(!m_dialogs->waitShown());
    QVERIFY(!m_dialogs->waitWindow()->isVisible());

    // shown and left shown by a handler: runGuarded takes it down
    runGuarded([] { ActiveShowAvi(nullptr, 6, QStringLiteral("Aprovando cardápios...")); });
    QVERIFY(!m_dialogs->waitWindow()->isVisible());
}

void TestQtDialogs::loginPromptHandsBackWhatWasTyped()
{
    // Both strings are filled by askLogin when the prompt is confirmed. They keep their values
    // into the second call, which is cancelled and must return false.
    QString login, password;
    ModalAnswer typed([](QWidget *w) {
        QTest::keyClicks(w->findChild<QLineEdit *>(QStringLiteral("login")), QStringLiteral("GERENTE"));
        QTest::keyClicks(w->findChild<QLineEdit *>(QStringLiteral("password")), QStringLiteral("s3cret"));
        clickButton(w, QStringLiteral("OK"));
    });
    QVERIFY(m_dialogs->askLogin(QStringLiteral("Autorização"), QString(), login, password));
    QCOMPARE(login, QStringLiteral("GERENTE"));
    QCOMPARE(password, QStringLiteral("s3cret"));

    ModalAnswer gaveUp([](QWidget *w) { clickButton(w, QStringLiteral("Cancelar")); });
    QVERIFY(!m_dialogs->askLogin(QStringLiteral("Autorização"), QString(), login, password));
}

// With the keyboard alone: the prompt says what is authorised, Return goes from the operator
// to the password and there confirms; a proposed operator puts the focus on the password.
void TestQtDialogs::loginPromptTakesReturnFromFieldToField()
{
    QString login, password;
    QString text;
    ModalAnswer typed([&text](QWidget *w) {
        text = w->findChild<QLabel *>(QStringLiteral("text"))->text();
        // Keys go to the focused widget without naming a field, so the test also covers that an
        // empty login starts the focus on the operator.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("gerente"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The prompt must still be open after the first Return, which shows that the key moved on
        // to the password and did not confirm.
        QVERIFY(w->isVisible());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("s3cret"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    QVERIFY(m_dialogs->askLogin(QStringLiteral("Autorização"),
                                QStringLiteral("Liberar cardápios fora da meta: 2 cardápios."), login, password));
    QCOMPARE(text, QStringLiteral("Liberar cardápios fora da meta: 2 cardápios."));
    QCOMPARE(login, QStringLiteral("gerente"));
    QCOMPARE(password, QStringLiteral("s3cret"));

    QString focused;
    ModalAnswer proposed([&focused](QWidget *w) {
        // Read before the cancel click, while the prompt still holds the focus.
        focused = QApplication::focusWidget()->objectName();
        clickButton(w, QStringLiteral("Cancelar"));
    });
    // The login still holds "gerente" from the first prompt, and that is the proposed operator
    // which sends the focus to the password.
    QVERIFY(!m_dialogs->askLogin(QStringLiteral("Autorização"), QString(), login, password));
    QCOMPARE(focused, QStringLiteral("password"));
}

// QTEST_MAIN creates the QApplication that widgets need and runs the slots. The moc file is
// included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestQtDialogs)
#include "tst_qtdialogs.moc"
