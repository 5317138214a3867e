#include "app/AccountSession.h"
