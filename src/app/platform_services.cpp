#include "app/platform_services.h"

#include "core/analysis/api_key_store.h"
#include "core/settings/autostart_setting.h"
#include "platform/autostart.h"
#include "platform/instance.h"
#include "platform/secret.h"

#include <QDir>

namespace app {

void install_platform_services() {
    autostart::install_store(platform::make_autostart_store());
    install_key_protection();
}

void install_key_protection() {
    api_key::use_platform_protection(&platform::protect_secret, &platform::unprotect_secret);
}

void prepare_process() {
    platform::prepare_process();
}

std::unique_ptr<platform::Desktop> make_desktop() {
    return platform::make_desktop();
}

bool activate_existing_window() {
    return platform::activate_existing_window();
}

bool open_folder(const QString &path) {
    return platform::open_folder(QDir::toNativeSeparators(path).toStdString());
}

QString executable_suffix() {
    return QString::fromLatin1(platform::executable_suffix());
}

int termination_request_fd() {
    return platform::termination_request_fd();
}

void clear_termination_requests() {
    platform::clear_termination_requests();
}

}  // namespace app
