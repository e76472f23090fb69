#pragma once
// Five approval rows, small enough to reason about in each test.
//
//  # IDMARCADO CDFILIAL CDSERVFILI NMSERVICO    DTAPROCARDFILI    IDRESTRAPROVCARD DSOBS VRPEMAX
//  0 N         0001     S0001      Almoço       -                 S                -     1.5
//  1 S         0001     S0002      Jantar       2024-03-10 14:32  N                ok    2
//  2 S         0002     S0001      almoço       -                 S                -     -
//  3 N         0002     S0003      Ceia d'água  2024-03-11 09:00  S                -     3
//  4 S         ab12     S0002      Café         2024-03-12 00:00  S                x     0

#include "wire/packet.h"

inline wire::DataPacket approvalRows()
{
    using wire::FieldType;
    wire::DataPacket p;
    p.fields = {
        {QStringLiteral("IDMARCADO"), FieldType::FixedString, 1, 0},
        {QStringLiteral("CDFILIAL"), FieldType::String, 4, wire::DefaultProviderFlags},
        {QStringLiteral("CDSERVFILI"), FieldType::String, 5, 0},
        {QStringLiteral("NMSERVICO"), FieldType::String, 40, 0},
        {QStringLiteral("DTAPROCARDFILI"), FieldType::DateTime, 0, 0},
        {QStringLiteral("IDRESTRAPROVCARD"), FieldType::String, 1, wire::DefaultProviderFlags},
        {QStringLiteral("DSOBSAPROCARDFILI"), FieldType::String, 80, 0},
        {QStringLiteral("VRPEMAXDIFPLAPA"), FieldType::Float, 0, wire::DefaultProviderFlags},
    };
    const QDateTime d1(QDate(2024, 3, 10), QTime(14, 32));
    const QDateTime d3(QDate(2024, 3, 11), QTime(9, 0));
    const QDateTime d4(QDate(2024, 3, 12), QTime(0, 0));
    p.rows = {
        {"N", "0001", "S0001", QStringLiteral("Almoço"), {}, "S", {}, 1.5},
        {"S", "0001", "S0002", "Jantar", d1, "N", "ok", 2.0},
        {"S", "0002", "S0001", QStringLiteral("almoço"), {}, "S", {}, {}},
        {"N", "0002", "S0003", QStringLiteral("Ceia d'água"), d3, "S", {}, 3.0},
        {"S", "ab12", "S0002", QStringLiteral("Café"), d4, "S", "x", 0.0},
    };
    return p;
}
