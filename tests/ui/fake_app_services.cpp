#include "ui/fake_app_services.h"
