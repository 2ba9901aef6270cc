// The process-wide geometry utility object.
#pragma once

#include "OdeExtension/MCGeometry.h"

CMCGeometryUtility& MCGeometryUtility();
