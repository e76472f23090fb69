#pragma once
// What the approval screen's tests share: the real server on the fixture database with the
// test menus, the read-only database module, scripted dialogs, a document area, and the
// screen opened through IniProc as the operator leaves it: the focus moved from control to
// control of the active window, so that its enter and exit handlers run as they do for a
// person.

#include "Cli_pla07600.h"
#include "approval_screen_parts.h"
#include "Pkg_pla07600.h"
#include "module_fixture.h"

#include "host/db/dtm_db_geral.h"
#include "host/services/screen_registry.h"
#include "host/context/services.h"
#include "host/ui/widgets/data_grid.h"
#include "host/ui/widgets/date_edit_plus.h"
#include "scripted_dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QRadioButton>
#include <QLocale>
#include <QMdiArea>
#include <QTest>

#include <memory>

class ApprovalScreenTest : public QObject {
protected:
    // For initTestCase: the dates and weekdays of the screen are those of a Brazilian system.
    bool setUpCompany(QString &failed, const QStringList &more = {})
    {
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        failed = m_fixture.setUp();
        if (failed.isEmpty())
            failed = m_fixture.exec(ModuleFixture::approvalMenus(QDate::currentDate()) + more);
        if (!failed.isEmpty())
            return false;
        m_db.open(host::TdtmDBGeral::Config::sqlite(m_fixture.database()));
        return true;
    }

    void setUpScreenContext()
    {
        m_area = std::make_unique<QMdiArea>();
        m_area->resize(1000, 600);
        m_area->show();
        m_dialogs.clearTranscript();
        m_opened.clear();
        m_registry = host::ScreenRegistry();
        m_registry.add(QStringLiteral("PLA00113"),
                       [this](const QString &, const QVariantList &values) { m_opened << values; });
        m_services.setDialogs(&m_dialogs);
        m_services.setMdiArea(m_area.get());
        m_services.setDatabase(&m_db);
        m_services.setScreens(&m_registry);
        host::Services::install(&m_services);
        pla07600::stListFili.clear();
        pla07600::stPCDFILIAL.clear();
    }

    // For cleanup: nothing may be left waiting or shown.
    bool tearDownScreenContext()
    {
        pla07600::finalizeUnit();
        m_area.reset();
        const bool clean = m_dialogs.pendingAnswers() == 0 && !m_dialogs.waitShown();
        host::Services::install(nullptr);
        return clean;
    }

    // Logs the operator in and opens the screen, active, with the transcript of its set-up
    // cleared.
    pla07600::TfrmAprovCardFil *open(const QString &operador = QStringLiteral("ANA"),
                                     const QString &filial = QStringLiteral("0001"), bool moduFili = false)
    {
        m_services.setSession(m_fixture.login(operador, filial, moduFili));
        ::IniProc();
        pla07600::TfrmAprovCardFil *f = pla07600::frmAprovCardFil;
        if (!f)
            return nullptr;
        m_area->setActiveSubWindow(f->subWindow());
        f->activateWindow();
        if (!QTest::qWaitForWindowActive(m_area.get()))
            return nullptr;
        m_dialogs.clearTranscript();
        return f;
    }

    // The dialogs shown, one line each: "error: text", "information: text [Yes]".
    QStringList shown() const
    {
        QStringList out;
        for (const host::ScriptedDialogs::Entry &e : m_dialogs.transcript()) {
            if (e.kind == QLatin1String("wait"))
                continue;
            QString line = e.kind + QStringLiteral(": ") + e.text;
            if (e.answer != QLatin1String("OK"))
                line += QStringLiteral(" [") + e.answer + QLatin1Char(']');
            out << line;
        }
        return out;
    }

    // The wait indicators shown, "kind text" each, in order.
    QStringList waits() const
    {
        QStringList out;
        for (const host::ScriptedDialogs::Entry &e : m_dialogs.transcript())
            if (e.kind == QLatin1String("wait") && e.answer == QLatin1String("shown"))
                out << e.title + QLatin1Char(' ') + e.text;
        return out;
    }

    // How often the screen asked the server about restrictions (the wait indicator of kind 1).
    int restrictionQuestions() const
    {
        int n = 0;
        for (const host::ScriptedDialogs::Entry &e : m_dialogs.transcript())
            n += e.kind == QLatin1String("wait") && e.title == QLatin1String("1") && e.answer == QLatin1String("shown");
        return n;
    }

    // Moves the focus as a click or Tab would.
    static void focus(QWidget *w)
    {
        w->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
    }

    // Loads month with every branch and service: the criteria left for the grid.
    static void load(pla07600::TfrmAprovCardFil *f, QDate month)
    {
        focus(parts(f).cbbTipoCust);
        parts(f).rbtTodaFili->click();
        parts(f).depMesCard->SetDate(month);
        focus(parts(f).dbgDados);
    }

    static QDate nextMonth(int plus = 0)
    {
        const QDate today = QDate::currentDate();
        return QDate(today.year(), today.month(), 1).addMonths(1 + plus);
    }

    ModuleFixture m_fixture;
    host::TdtmDBGeral m_db;
    host::ScriptedDialogs m_dialogs;
    host::ScreenRegistry m_registry;
    QList<QVariantList> m_opened; // the values of each PLA00113 opened
    host::Services m_services;
    std::unique_ptr<QMdiArea> m_area;
};
