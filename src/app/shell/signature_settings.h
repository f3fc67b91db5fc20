#pragma once
// The signature preferences now live with the other settings; this name stays only until the
// signing commands include settings/signature_settings.h themselves.

#include "settings/signature_settings.h"
