/*
 * Classifies a cost difference; the order of the tests matters, as NaN must be caught before
 * comparisons that would be false for it.
 */
#include "cost_target.h"

#include <cmath>

namespace rules {

bool isOutsideTarget(double difference, double upperTolerance, double lowerTolerance)
{
    if (std::isnan(difference) || std::isnan(upperTolerance) || std::isnan(lowerTolerance))
        return true;
    if (difference == 0.0)
        return false;
    // Both must be unset: a single positive tolerance still enables the check.
    if (upperTolerance <= 0.0 && lowerTolerance <= 0.0)
        return false; // no target set for the service
    if (upperTolerance < difference)
        return true;
    return std::fabs(difference) > lowerTolerance;
}

} // namespace rules
