#include "Classes/Services/OptinDialog.h"

OptinDialog* OptinDialog::dialog() { return nullptr; }
