#pragma once
// The contract restrictions of a branch service judged against the menu planned for a month:
// kind A, the category or product on at most QTLIMITE days; O, on at least QTLIMITE days;
// P, on no day. A day counts when one of its items is the product or of the category.

#include <QDate>
#include <QList>
#include <QString>

namespace server {

class Storage;

namespace modules {

struct RestrictionJudgement {
    qint64 number = 0; // NRRESTRCONTR
    QString description;
    QString kind;     // "A", "O" or "P"
    QString category; // CDCATEPROD, or empty
    QString categoryName;
    QString product; // CDPRODUTO, or empty
    QString productName;
    int plannedDays = 0; // days of the month on which it is planned
    int limit = 0;       // QTLIMITE; 0 for P
    bool broken = false;
};

// Every restriction of the service, in number order, with the month's count. One query.
QList<RestrictionJudgement> judgeRestrictions(Storage &storage, const QString &branch, const QString &service,
                                              QDate month);

// Whether the month's menu breaks at least one restriction of the service.
bool menuBreaksRestrictions(Storage &storage, const QString &branch, const QString &service, QDate month);

// The same judgement in SQL for many menus at once: a SELECT of CDFILIAL, CDSERVFILI, DTMESCARD
// and QTRESTRINFR (the restrictions broken) for each menu of the table or named subquery menus
// (CDFILIAL, CDSERVFILI, DTMESCARD) whose service has restrictions. No parameters.
QString brokenRestrictionsOf(const QString &menus);

} // namespace modules
} // namespace server
