#pragma once

#include <QString>

// The hardware model name ("ThinkPad X1 Carbon Gen 9"); empty when the
// system does not tell.
QString machineModel();
