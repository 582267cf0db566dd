#pragma once
#include "settings/general.h"
