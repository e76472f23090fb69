#pragma once
// This build's version, the same in every program: the project's release number, then how
// many commits lead to the build and which one, as "0.1.0+410.g15c8768" (".dirty" when the
// tree had uncommitted changes); a build from outside a git checkout gives "0.1.0".

namespace planning {

const char *buildVersion();

} // namespace planning
