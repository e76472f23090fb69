// Enter and exit of a container as the operator moves the focus.

#include "modal_answer.h"

#include "host/ui/widgets/focus_scope.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using host::FocusScope;

// Sends real key presses and clicks to a small form and counts the entered and exited signals of a
// FocusScope set on its group box. init builds and activates a new form for each test, with two
// edits inside the box and one outside, and cleanup destroys it. Each test keeps its scope on the
// stack, so the scope is gone before the form it watches.
class TestFocusScope : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void tabbingAcrossTheBoundary();
    void anotherWindowIsNoCrossing();
    void handlerSendingTheFocusBackEntersAgain();

private:
    std::unique_ptr<QWidget> m_form;
    // This and the edits belong to m_form through their Qt parents, so after cleanup they dangle
    // until the next init sets them again.
    QGroupBox *m_panel = nullptr;
    QLineEdit *m_first = nullptr;
    QLineEdit *m_second = nullptr;
    QLineEdit *m_outside = nullptr;
};

void TestFocusScope::init()
{
    m_form = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_form.get());
    m_panel = new QGroupBox(QStringLiteral("panTop"), m_form.get());
    auto *inner = new QVBoxLayout(m_panel);
    m_first = new QLineEdit(m_panel);
    m_second = new QLineEdit(m_panel);
    inner->addWidget(m_first);
    inner->addWidget(m_second);
    m_outside = new QLineEdit(m_form.get());
    layout->addWidget(m_panel);
    layout->addWidget(m_outside);
    m_form->show();
    QApplication::setActiveWindow(m_form.get());
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    // Start outside the panel, so that the first move into it is a crossing.
    m_outside->setFocus();
}

void TestFocusScope::cleanup() { m_form.reset(); }

void TestFocusScope::tabbingAcrossTheBoundary()
{
    FocusScope scope(m_panel);
    QSignalSpy entered(&scope, &FocusScope::entered);
    QSignalSpy exited(&scope, &FocusScope::exited);

    QTest::keyClick(m_outside, Qt::Key_Tab); // wraps round to the first edit of the panel
    QCOMPARE(QApplication::focusWidget(), m_first);
    QCOMPARE(entered.count(), 1);
    QTest::keyClick(m_first, Qt::Key_Tab); // inside the panel: no crossing
    QCOMPARE(QApplication::focusWidget(), m_second);
    QCOMPARE(entered.count(), 1);
    QCOMPARE(exited.count(), 0);
    QTest::keyClick(m_second, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_outside);
    QCOMPARE(exited.count(), 1);
    // A click counts like the Tab key: the focus goes from m_outside into the panel and entered
    // rises from 1 to 2.
    QTest::mouseClick(m_second, Qt::LeftButton);
    QCOMPARE(entered.count(), 2);
}

void TestFocusScope::anotherWindowIsNoCrossing()
{
    // The focus is already inside when the scope and the spies are made, so both counts start from
    // 0.
    m_first->setFocus();
    FocusScope scope(m_panel);
    QSignalSpy entered(&scope, &FocusScope::entered);
    QSignalSpy exited(&scope, &FocusScope::exited);
    ModalAnswer box([](QWidget *w) { clickButton(w, QStringLiteral("OK")); });
    QMessageBox::information(m_form.get(), QStringLiteral("Informação"), QStringLiteral("Não há registros."));
    QVERIFY(box.answered());
    // offscreen there is no window manager to give the form its activation back
    QApplication::setActiveWindow(m_form.get());
    // Polls, because the activation may come only with later events.
    QTRY_COMPARE(QApplication::focusWidget(), m_first);
    QCOMPARE(entered.count(), 0);
    QCOMPARE(exited.count(), 0);
}

void TestFocusScope::handlerSendingTheFocusBackEntersAgain()
{
    m_first->setFocus();
    FocusScope scope(m_panel);
    QSignalSpy entered(&scope, &FocusScope::entered);
    // a check on leaving puts the focus back on the control to correct
    connect(&scope, &FocusScope::exited, this, [this] { m_first->setFocus(); });
    // Focus leaves, exited runs the lambda, and the focus returns to m_first before the click is
    // over. The spy was made after the first setFocus, so the one entered is that return.
    QTest::mouseClick(m_outside, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), m_first);
    QVERIFY(scope.inside());
    QCOMPARE(entered.count(), 1);
}

QTEST_MAIN(TestFocusScope)
#include "tst_focusscope.moc"
