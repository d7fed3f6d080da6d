#pragma once

#include "gui/shell/modpwd.h"
