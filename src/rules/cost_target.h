#pragma once
// Whether a menu's planned cost lies outside the target of its service.

namespace rules {

// difference: planned against standard cost, in percent; upperTolerance and lowerTolerance:
// the service's two tolerances, in percent. Exact comparisons on the values as given: a
// difference equal to the upper tolerance, or whose magnitude equals the lower one, is inside.
// A value that is not a number cannot be shown to be inside, so it counts as outside.
bool isOutsideTarget(double difference, double upperTolerance, double lowerTolerance);

} // namespace rules
