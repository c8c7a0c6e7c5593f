#pragma once
// Runs up: a model reaching for the server above it.
#include "app/core/server/ld_client_server.h"
