// The base screens inside a real document area: one child per screen, close handling, and
// the screen object gone once it closed.

#include "host/context/services.h"
#include "host/ui/screens/frm_dados_ger_rel.h"
#include "host/ui/screens/frm_roti_geral.h"
#include "scripted_dialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace host;

// Drives the base screens with simulated mouse and keyboard input and checks what the user would
// see. Screen adds a close counter to the routine screen, so one test can tell a single close from
// a repeated one, while a QPointer shows when the object itself is gone. The tests that need
// services install them for their own scope before creating a screen. Report selection is checked
// first with a list set by hand and then with one read from two temporary folders.
class Screen : public TfrmRotiGeral {
public:
    void FormClose() override
    {
        // The base close runs first, so the counter goes up only after it has returned.
        TfrmRotiGeral::FormClose();
        *closedCount += 1;
    }
    // Must point at a live int before the screen can close, because FormClose dereferences it
    // without a null check.
    int *closedCount = nullptr;
};

class TestBaseScreens : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void routineScreenIsOneChildAndGoesAwayOnClose();
    void reportScreenPairsNamesWithCodes();
    void flatButtonsShowTheFocusAndTakeTheKeyboard();
};

// Tabbing to Confirmar shows where the focus is (the flat frame raised), and Space, Return and
// Enter press it; a Return with Ctrl or Shift is left to the screen.
void TestBaseScreens::flatButtonsShowTheFocusAndTakeTheKeyboard()
{
    // The form lives on the stack and owns the field, the button and the layout, so none of them
    // is deleted by hand.
    QWidget form;
    auto *field = new QLineEdit(&form);
    auto *button = new host::TButtonFlat(&form);
    button->setText(QStringLiteral("Confirmar"));
    auto *layout = new QVBoxLayout(&form);
    layout->addWidget(field);
    layout->addWidget(button);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    field->setFocus();
    // With the focus still on the field the button is flat. Gaining the focus turns autoRaise off,
    // and the Backtab at the end must turn it on again.
    QVERIFY(button->autoRaise());
    QTest::keyClick(field, Qt::Key_Tab);
    QTRY_VERIFY(button->hasFocus());
    QVERIFY(!button->autoRaise());

    int pressed = 0;
    QObject::connect(button, &QToolButton::clicked, [&pressed] { ++pressed; });
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Space, Qt::NoModifier},
                                                              {Qt::Key_Return, Qt::NoModifier},
                                                              {Qt::Key_Enter, Qt::KeypadModifier},
                                                              {Qt::Key_Return, Qt::ControlModifier}};
    int expected = 0;
    for (const auto &[key, modifiers] : keys) {
        QTest::keyClick(button, key, modifiers);
        // The expected count runs 1, 2, 3 over the three plain presses and stays at 3 for
        // Ctrl+Return.
        if (modifiers != Qt::ControlModifier)
            ++expected;
        QTRY_COMPARE(pressed, expected);
    }
    // After Ctrl+Return the comparison in the loop passes at once, since the count is already 3.
    // This wait gives a late, unwanted click time to show up before the last check.
    QTest::qWait(200);
    QCOMPARE(pressed, 3);

    QTest::keyClick(button, Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY(field->hasFocus());
    QVERIFY(button->autoRaise());
}

void TestBaseScreens::routineScreenIsOneChildAndGoesAwayOnClose()
{
    QMdiArea area;
    area.resize(900, 500);
    area.show();
    Services services;
    services.setMdiArea(&area);
    // Declared after the area and the services, so it is destroyed before either of them.
    ScopedServices installed(services);

    int closed = 0;
    QPointer<Screen> screen = new Screen;
    screen->closedCount = &closed;
    screen->lblCodTela->setText(QStringLiteral("PLA07600"));
    screen->setWindowTitle(QStringLiteral("Aprovação do Cardápio pela Filial"));
    screen->setClientSize(780, 355);
    screen->FormCreate();
    screen->showAsChild();
    screen->showAsChild(); // brought forward, not added again
    QCOMPARE(area.subWindowList().size(), 1);
    QCOMPARE(area.subWindowList().constFirst()->windowTitle(), QStringLiteral("Aprovação do Cardápio pela Filial"));
    QCOMPARE(screen->size(), QSize(780, 355));
    QCOMPARE(screen->objectName(), QStringLiteral("PLA07600"));

    QTest::mouseClick(screen->sbtCancel, Qt::LeftButton);
    // The close runs inside the click, so the count is checked at once. The deletion may come
    // later, which is why the next check retries while events are processed.
    QCOMPARE(closed, 1);
    QTRY_VERIFY(screen.isNull()); // destroyed, so a reference to it reads as gone
    QVERIFY(area.subWindowList().isEmpty());
}

void TestBaseScreens::reportScreenPairsNamesWithCodes()
{
    ScriptedDialogs dialogs;
    Services services;
    services.setDialogs(&dialogs);
    ScopedServices installed(services);
    QTemporaryDir installedDir;
    QTemporaryDir userDir;
    TfrmDadosGerRel report;
    report.setReportFiles(report::ReportFiles(installedDir.path(), userDir.path()));
    report.lblCodTela->setText(QStringLiteral("PLA07610"));
    report.FormCreate();
    QCOMPARE(report.lblCodRel->text(), QStringLiteral("PLA07610"));
    QVERIFY(report.selectedReportCode().isEmpty());
    report.setReports({QStringLiteral("Aprovações"), QStringLiteral("Custos")},
                      {QStringLiteral("01"), QStringLiteral("03")});
    // Index 1 picks the second name, and its code is the second of the parallel list. The screen
    // code PLA07610 with report code 03 then gives the file PLA07603.QR2.
    report.cbbReportNames->setCurrentIndex(1);
    QCOMPARE(report.selectedReportCode(), QStringLiteral("03"));
    QCOMPARE(report.selectedReportFile(), QStringLiteral("PLA07603.QR2"));
    // a definition missing from both folders is named with its code and the installed folder
    report.show();
    QTest::mouseClick(report.sbtPrint, Qt::LeftButton);
    QCOMPARE(dialogs.transcriptText(),
             QStringLiteral("error: O arquivo contendo a definição do relatório de código '03' não foi encontrado no "
                            "diretório '%1'.")
                 .arg(installedDir.path()));
    // the user's copy is found first, and both folders fill the list
    QFile copy(userDir.filePath(QStringLiteral("PLA07603.QR2")));
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(R"({"format": "planning-report", "version": 1, "title": "Custos do mês", "sections": [
        {"query": {"sql": "SELECT 1 AS A"}, "columns": [{"field": "A"}]}]})");
    copy.close();
    // The installed folder gets a different code with content that does not parse, so the list has
    // to merge both folders and still show a file it cannot read.
    QFile installedCopy(installedDir.filePath(QStringLiteral("PLA07601.QR2")));
    QVERIFY(installedCopy.open(QIODevice::WriteOnly));
    installedCopy.write("{ not a definition");
    installedCopy.close();
    // Running FormCreate again rebuilds the list from the folders, replacing the names set by hand
    // above. Code 01 comes from the installed folder and 03 from the user's.
    report.FormCreate();
    QCOMPARE(report.reportCodes(), (QStringList{QStringLiteral("01"), QStringLiteral("03")}));
    QCOMPARE(report.cbbReportNames->itemText(0), QStringLiteral("PLA07601.QR2")); // unreadable: its file name
    QCOMPARE(report.cbbReportNames->itemText(1), QStringLiteral("Custos do mês"));
    report.cbbReportNames->setCurrentIndex(1);
    QCOMPARE(report.selectedReportPath(), copy.fileName());
}

QTEST_MAIN(TestBaseScreens)
#include "tst_basescreens.moc"
