#pragma once
#include "graph/graphpage.h"
#include "platform/vb.h"
