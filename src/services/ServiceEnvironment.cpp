#include "ServiceEnvironment.h"
