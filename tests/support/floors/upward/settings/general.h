#pragma once
#include "platform/vb.h"
