#pragma once

#include <QString>

// The application's version, set once by the build (the project version in
// the top-level CMakeLists.txt). Every place that reports or compares the
// version reads it here.
namespace AppVersion {

// The dotted version, e.g. "0.1.0".
QString shortVersion();
// The build number the build was given (PARLINO_BUILD_NUMBER).
QString buildNumber();

} // namespace AppVersion
