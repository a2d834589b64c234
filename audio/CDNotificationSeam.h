#pragma once
// Temporary: where the audio engine posts its notifications until the notification centre is available.
#include <functional>
#include <string>

void CDPostNotification(const char* name);
// Tests observe posts through this hook.
void CDSetNotificationObserver(std::function<void(const std::string&)> observer);
