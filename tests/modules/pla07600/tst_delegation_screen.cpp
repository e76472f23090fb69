// The host's "Delegações de aprovação" screen against the real server: a delegation typed in
// and created, the checks the screen makes and a refusal of the server shown as it came, ending
// it; and the substitute's approval screen offering the delegated branch while it runs.

#include "approval_screen_test.h"

#include "host/data/client_data_set.h"
#include "host/data/data_source.h"
#include "host/ui/screens/delegation_screen.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

using namespace pla07600;

class TestDelegationScreen : public ApprovalScreenTest {
    Q_OBJECT

    static QString situation(const host::DelegationScreen &s, int row) { return s.tblDelegacoes->item(row, 7)->text(); }

    // a code typed as a person types it, lower case
    static void type(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Tab);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString failed;
        QVERIFY2(setUpCompany(failed), qPrintable(failed));
    }
    void init() { setUpScreenContext(); }
    void cleanup() { QVERIFY(tearDownScreenContext()); }

    void createListAndEnd()
    {
        m_services.setSession(m_fixture.login(QStringLiteral("ANA"), QStringLiteral("0001")));
        host::DelegationScreen s;
        s.show();
        s.reload();
        QCOMPARE(s.tblDelegacoes->rowCount(), 0);
        QCOMPARE(s.edtDelegante->text(), QStringLiteral("ANA"));

        // the screen's own checks: a substitute, the branches when some are to be picked
        s.btnCriar->click();
        QCOMPARE(shown(), QStringList{QStringLiteral("error: Informe o substituto.")});
        m_dialogs.clearTranscript();
        type(s.edtSubstituto, QStringLiteral("bia"));
        QCOMPARE(s.edtSubstituto->text(), QStringLiteral("BIA"));
        type(s.edtMotivo, QStringLiteral("Ferias"));
        QTest::mouseClick(s.rbtLista, Qt::LeftButton, {}, QPoint(8, s.rbtLista->height() / 2));
        QStringList offered;
        for (int i = 0; i < s.lstFiliais->count(); ++i)
            offered << s.lstFiliais->item(i)->data(Qt::UserRole).toString();
        QCOMPARE(offered, (QStringList{"0001", "0002", "0004"})); // ANA's own
        s.btnCriar->click();
        QCOMPARE(shown(), QStringList{QStringLiteral("error: Marque as filiais a delegar.")});
        m_dialogs.clearTranscript();

        // the server's refusal as it came: a start in the past
        s.lstFiliais->item(2)->setCheckState(Qt::Checked);
        s.depInicio->setDate(QDate::currentDate().addDays(-1));
        s.btnCriar->click();
        QCOMPARE(shown().size(), 1);
        QVERIFY2(shown().value(0).startsWith(QStringLiteral("error: A delegação não pode começar no passado")),
                 qPrintable(shown().value(0)));
        m_dialogs.clearTranscript();

        s.depInicio->setDate(QDate::currentDate());
        s.btnCriar->click();
        QCOMPARE(shown(), QStringList{QStringLiteral("information: Delegação 1 criada.")});
        m_dialogs.clearTranscript();
        QCOMPARE(s.tblDelegacoes->rowCount(), 1);
        QCOMPARE(s.tblDelegacoes->item(0, 5)->text(), QStringLiteral("0004"));
        QCOMPARE(situation(s, 0), QStringLiteral("Em vigor"));
        QVERIFY(s.edtSubstituto->text().isEmpty());
        // docs/screenshot-delegations.png: PLANNING_SCREENSHOTS=docs bin/tst_delegation_screen
        if (const QString dir = qEnvironmentVariable("PLANNING_SCREENSHOTS"); !dir.isEmpty())
            QVERIFY(s.grab().save(dir + QStringLiteral("/screenshot-delegations.png")));

        // meanwhile BIA, the substitute, is offered ANA's 0004 beside her own 0001
        m_services.setSession(m_fixture.login(QStringLiteral("BIA"), QStringLiteral("0001")));
        TfrmAprovCardFil *f = open(QStringLiteral("BIA"));
        QVERIFY(f);
        load(f, nextMonth());
        QStringList branches;
        for (int r = 0; r < parts(f).cdsAprovCardFil->recordCount(); ++r)
            branches << parts(f)
                            .cdsAprovCardFil
                            ->valueAt(r, *parts(f).cdsAprovCardFil->fieldByName(QStringLiteral("CDFILIAL")))
                            .toText();
        branches.removeDuplicates();
        QCOMPARE(branches, (QStringList{"0001", "0004"}));
        finalizeUnit();

        // ANA ends it, after the question
        m_services.setSession(m_fixture.login(QStringLiteral("ANA"), QStringLiteral("0001")));
        s.tblDelegacoes->selectRow(0);
        m_dialogs.answerMessage(host::mbYes);
        s.btnEncerrar->click();
        QCOMPARE(shown().size(), 1);
        QVERIFY2(shown().value(0).startsWith(QStringLiteral("question: Encerrar agora a delegação 1")),
                 qPrintable(shown().value(0)));
        QCOMPARE(situation(s, 0), QStringLiteral("Encerrada"));
    }
};

QTEST_MAIN(TestDelegationScreen)
#include "tst_delegation_screen.moc"
