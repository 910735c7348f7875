// The application's resource module: the main dialog's template and the application icon.
#pragma once

#include "platform/process/resource.h"

const ResourceModule& TarvelloResources();
