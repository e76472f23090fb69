// The search button: its handlers around a real pick list, and the empty-list text.

#include "approval_rows.h"
#include "modal_answer.h"

#include "host/data/client_data_set.h"
#include "host/data/data_source.h"
#include "host/context/errors.h"
#include "host/services/operation.h"
#include "host/context/services.h"
#include "host/ui/widgets/btn_pesquisa.h"
#include "host/ui/dialogs/qt_dialogs.h"
#include "scripted_dialogs.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QTableView>
#include <QTest>

using namespace host;

// Clicks or executes the search button and follows the sequence of before handler, pick list and
// after handler. Each test starts with real Qt dialogs installed as the current services. Because
// a modal dialog blocks the call that opens it, the answer is prepared beforehand in a
// ModalAnswer, which acts on the dialog once it appears. The other cases check that a throwing
// handler, an empty source or a cancelled pick keeps the after handler from running.
class TestBtnPesquisa : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void clickRunsBeforePickThenAfterOnThePickedRow();
    void beforeHandlerThatThrowsCancelsTheSearch();
    void emptySourceShowsTheEmptyText();
    void givingUpRunsNoAfterHandler();

private:
    // Declared before the services, which hold a raw pointer to it, so that by default it is also
    // destroyed after them.
    std::unique_ptr<QtDialogs> m_dialogs;
    std::unique_ptr<Services> m_services;
};

void TestBtnPesquisa::init()
{
    m_dialogs = std::make_unique<QtDialogs>();
    m_services = std::make_unique<Services>();
    m_services->setDialogs(m_dialogs.get());
    Services::install(m_services.get());
}

void TestBtnPesquisa::cleanup()
{
    // The global pointer is cleared first, then the services go, then the dialogs they point to.
    // Another order would leave a pointer to a destroyed object for a while.
    Services::install(nullptr);
    m_services.reset();
    m_dialogs.reset();
}

void TestBtnPesquisa::clickRunsBeforePickThenAfterOnThePickedRow()
{
    ClientDataSet ds;
    DataSource source(&ds);
    QWidget form;
    QLineEdit edit(&form);
    TBtnPesquisa btn(&form);
    btn.setDataSource(&source);
    btn.setTitle(QStringLiteral("Serviço"));
    btn.setAssociate(&edit);
    QStringList steps;
    // the before handler fills the data set, as the screens load theirs from the server
    btn.setOnBeforePesq([&] {
        steps << QStringLiteral("before");
        ds.setData(approvalRows());
    });
    btn.setOnAfterPesq([&](DataSet &picked) {
        steps << QStringLiteral("after %1").arg(picked.fieldByName(QStringLiteral("NMSERVICO"))->asString());
        edit.setText(picked.fieldByName(QStringLiteral("CDSERVFILI"))->asString());
    });
    form.show();
    QString title;
    // Has to exist before the click, since the click does not return until the pick list has
    // closed.
    ModalAnswer pick([&](QWidget *w) {
        title = w->windowTitle();
        steps << QStringLiteral("pick");
        auto *view = w->findChild<QTableView *>(QStringLiteral("rows"));
        // Row 4 of the view is confirmed with Return in the filter field, not in the table. The
        // data set then stands on record 4, so both positions count from the same base.
        view->setCurrentIndex(view->model()->index(4, 0));
        QTest::keyClick(w->findChild<QLineEdit *>(QStringLiteral("filter")), Qt::Key_Return);
    });
    QTest::mouseClick(&btn, Qt::LeftButton);
    QVERIFY(pick.answered());
    QCOMPARE(title, QStringLiteral("Serviço"));
    QCOMPARE(steps, (QStringList{"before", "pick", QStringLiteral("after Café")}));
    QCOMPARE(edit.text(), QStringLiteral("S0002"));
    QCOMPARE(ds.recNo(), 4);
}

void TestBtnPesquisa::beforeHandlerThatThrowsCancelsTheSearch()
{
    ScriptedDialogs scripted;
    // Replaces the real dialogs for this test only. The services outlive this local object, so the
    // last line points them back at the real ones before it is destroyed.
    m_services->setDialogs(&scripted);
    ClientDataSet ds;
    ds.setData(approvalRows());
    DataSource source(&ds);
    TBtnPesquisa btn;
    btn.setDataSource(&source);
    bool after = false;
    // The source already holds rows, so only the failing handler can be what stops the search
    // here.
    btn.setOnBeforePesq([] { MensErro(QStringLiteral("Filial deve ser informada."), true); });
    btn.setOnAfterPesq([&](DataSet &) { after = true; });
    btn.show();
    QTest::mouseClick(&btn, Qt::LeftButton); // a pick would fail: no answer is scripted
    QCOMPARE(scripted.transcriptText(), QStringLiteral("error: Filial deve ser informada."));
    QVERIFY(!after);
    m_services->setDialogs(m_dialogs.get());
}

void TestBtnPesquisa::emptySourceShowsTheEmptyText()
{
    ClientDataSet ds;
    wire::DataPacket none = approvalRows();
    // Only the rows are removed. The data set keeps its field definitions and is empty rather than
    // without a structure.
    none.rows.clear();
    ds.setData(none);
    DataSource source(&ds);
    TBtnPesquisa btn;
    btn.setDataSource(&source);
    btn.setTitle(QStringLiteral("Mês"));
    btn.setEmptyError(QStringLiteral("Não há cardápio cadastrado."));
    bool after = false;
    btn.setOnAfterPesq([&](DataSet &) { after = true; });
    btn.show();
    QString text;
    // The cast expects a message box, so a pick list opened over the empty source would not
    // satisfy this answer.
    ModalAnswer box([&](QWidget *w) {
        text = qobject_cast<QMessageBox *>(w)->text();
        clickButton(w, QStringLiteral("OK"));
    });
    QTest::mouseClick(&btn, Qt::LeftButton);
    QCOMPARE(text, QStringLiteral("Não há cardápio cadastrado."));
    QVERIFY(!after);
}

void TestBtnPesquisa::givingUpRunsNoAfterHandler()
{
    ClientDataSet ds;
    ds.setData(approvalRows());
    // Starts away from the first record, so that a cancelled pick which moved the cursor or reset
    // it to 0 would be noticed.
    ds.moveTo(2);
    DataSource source(&ds);
    TBtnPesquisa btn;
    btn.setDataSource(&source);
    bool after = false;
    btn.setOnAfterPesq([&](DataSet &) { after = true; });
    ModalAnswer giveUp([](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
    // Called directly instead of through a click, because the return value is part of the check:
    // false when the user gives up.
    QVERIFY(!btn.execute());
    QVERIFY(giveUp.answered());
    QVERIFY(!after);
    QCOMPARE(ds.recNo(), 2);
}

QTEST_MAIN(TestBtnPesquisa)
#include "tst_btnpesquisa.moc"
