#pragma once
// Addresses carried by documents are outside input. Only web, mail and telephone addresses may
// reach the desktop's handlers; files, programs and scripts (file:, javascript:, a bare path
// such as C:\Windows\…) never do.

#include <QUrl>

#include <functional>

// http and https with a host, mailto and tel with an address.
bool is_openable_url(const QUrl& url);

// Hands an address to the desktop's default handler and says whether one took it. Tests
// replace it to see what would be opened without starting a browser.
extern std::function<bool(const QUrl&)> open_external_url;
