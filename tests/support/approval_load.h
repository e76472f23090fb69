#pragma once
// A company for load tests: ANA works for one branch per client, each with menus of next
// month to approve (A0000...) and menus approved beforehand to withdraw (C0000...), and the
// calls of a branch approving one of them.

#include "wire/packet.h"

#include <QDate>
#include <QStringList>

namespace approval_load {

inline const QString Module = QStringLiteral("PLA07600.rdmAprovCardFili");
inline const QString Ana = QStringLiteral("ANA");
inline const QString AnaPassword = QStringLiteral("senha da Ana");
constexpr int Withdrawable = 10; // menus approved beforehand, per client

// The positive number in the environment variable name, else fallback: a load test's size.
int setting(const char *name, int fallback);

QDate month(); // the first of next month
QString branchOf(int client);
QString approvable(int i);
QString withdrawable(int i);

// The fixture's statements (PlanningFixture::setUp) for clients branches of menus each.
QStringList fixture(int clients, int menus);

// Marks the rows of service in a getDados packet; stamp: with today's approval by ANA.
void mark(wire::DataPacket &rows, const QString &service, bool stamp);

// confirmar's arguments approving service of branch, from its getDados rows.
wire::ValueList confirmArgs(const QString &branch, const QString &service, wire::DataPacket rows);

} // namespace approval_load
