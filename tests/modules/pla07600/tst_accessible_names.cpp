// Every screen read by a screen reader: each control Tab reaches, visible and enabled, answers
// QAccessible with a name. The screens open against the real server as the other screen tests
// open them, and the walk follows the focus chain a person tabs through.

#include "approval_screen_test.h"
#include "Cli_pla07600_changes.h"
#include "Cli_pla07600_why.h"
#include "Cli_pla07610.h"
#include "Cli_pla07620.h"
#include "unnamed_controls.h"

#include "host/ui/dialogs/login_prompt.h"
#include "host/ui/screens/delegation_screen.h"

#include <QPointer>

using namespace pla07600;

namespace {

// A packet of one row, its fields named after their places.
protocol::PacketResult oneRow(const wire::Row &row)
{
    // Each value goes under a String field of size 0 whatever its own type, so the numbers and
    // dates passed in below don't match the declared type. A row of five values gets the fields
    // "0" to "4", which leaves position as the only thing that identifies a value.
    wire::DataPacket p;
    for (size_t i = 0; i < row.size(); ++i)
        p.fields.push_back({QString::number(i), wire::FieldType::String, 0});
    p.rows.push_back(row);
    return protocol::PacketResult(p);
}

} // namespace

// Each data row stands for one screen. The approval screen is opened first in every case, because
// the e-mail, "why" and "what changed" windows are built from it; the window under test is then
// walked for controls without a name.
class TestAccessibleNames : public ApprovalScreenTest {
    Q_OBJECT

    QList<QPointer<QWidget>> m_windows; // what a row opened besides the approval screen

    template <class W>
    W *keep(W *w)
    {
        // Held by QPointer, so a window that has already been destroyed reads as null in cleanup
        // and is not deleted twice.
        m_windows << w;
        w->show();
        return w;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString failed;
        QVERIFY2(setUpCompany(failed), qPrintable(failed));
    }
    void init() { setUpScreenContext(); }
    void cleanup()
    {
        // Qt Test also runs cleanup after a failed check, so windows left by an early return are
        // deleted too. They go before the screen context they were opened in is torn down.
        for (QPointer<QWidget> &w : m_windows)
            delete w.data();
        m_windows.clear();
        QVERIFY(tearDownScreenContext());
    }

    void everyFocusableControlIsNamed_data()
    {
        // The number selects the case in the switch below. "what changed" has no case of its own
        // and falls to default, so a new row without a case would silently test that window again.
        QTest::addColumn<int>("screen");
        QTest::newRow("approval, criteria") << 0;
        QTest::newRow("approval, loaded") << 1;
        QTest::newRow("approval, branch mode") << 2;
        QTest::newRow("report") << 3;
        QTest::newRow("e-mail") << 4;
        QTest::newRow("delegations") << 5;
        QTest::newRow("authorisation prompt") << 6;
        QTest::newRow("why outside the target") << 7;
        QTest::newRow("what changed") << 8;
    }
    void everyFocusableControlIsNamed()
    {
        QFETCH(int, screen);
        QWidget *w = nullptr;
        TfrmAprovCardFil *f = open(QStringLiteral("ANA"), QStringLiteral("0001"), screen == 2);
        QVERIFY(f);
        switch (screen) {
        case 0:
        case 2: w = f; break;
        case 1:
            // Only this row loads a month; rows 0 and 2 look at the criteria as the screen opens.
            load(f, nextMonth());
            w = f;
            break;
        case 3: {
            auto *r = keep(new TfrmLogAprovCard);
            r->FormCreate();
            w = r;
            break;
        }
        case 4: {
            auto *m = new TfrmEnviarEmailMatriz;
            // The connection is set before GetDados runs, and the window is shown only after both.
            m->netConexao = f->netAprovCardFili;
            m->GetDados();
            w = keep(m);
            break;
        }
        case 5: {
            auto *d = keep(new host::DelegationScreen);
            d->reload();
            w = d;
            break;
        }
        case 6:
            w = keep(new host::LoginPrompt(QStringLiteral("Autorização"),
                                           QStringLiteral("Liberar cardápios fora da meta"), QStringLiteral("ANA")));
            break;
        case 7: {
            // a row in each list, so that every table shows
            const QDate day = nextMonth();
            // Four packets of one row each, with 7, 5, 6 and 3 values in the order the window
            // takes its lists.
            w = keep(new TfrmPorQueForaMeta(
                {QStringLiteral("0001"), QStringLiteral("00005"), QStringLiteral("Almoço"), day},
                {oneRow({qint64(100), 12.5, 10.0, 25.0, 5.0, 3.0, "S"}), oneRow({day, qint64(100), 12.5, 2.5, 25.0}),
                 oneRow({"PEIXE", "Peixe", "KG", 0.3, 40.0, 80.0}), oneRow({"CAQUI", "Caqui", qint64(2)})},
                f));
            break;
        }
        default: {
            const QDateTime at(nextMonth(), QTime(8, 0));
            w = keep(new TfrmOQueMudou(
                {QStringLiteral("0001"), QStringLiteral("00001"), QStringLiteral("Almoço"), nextMonth()},
                {at, QStringLiteral("ANA Souza"),
                 oneRow({at, "PEIXE", "Peixe", "KG", 0.24, 0.3, qint64(100), qint64(100), at.addDays(1), "ANA"})},
                f));
        }
        }
        // The walk counts visible controls, so the top-level window has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(w->window()));
        const QStringList missing = unnamedControls(w);
        // The names are joined so that one failure lists every unnamed control of the screen.
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(TestAccessibleNames)
#include "tst_accessible_names.moc"
