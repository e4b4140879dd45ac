#include "VirtualGamepad.h"

namespace {
constexpr Uint16 kXbox360Vendor = 0x045E;
constexpr Uint16 kXbox360Product = 0x028E;
constexpr int kXbox360Buttons = 11;
constexpr int kXbox360Axes = 6;

SDL_GameControllerButton buttonNamed(const QString& name) {
    return SDL_GameControllerGetButtonFromString(name.toUtf8().constData());
}
} // namespace

VirtualGamepad::VirtualGamepad() {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        failure = QString::fromUtf8(SDL_GetError());
        return;
    }
    holdsControllers = true;
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = kXbox360Axes;
    desc.nbuttons = kXbox360Buttons;
    desc.nhats = 1;
    desc.vendor_id = kXbox360Vendor;
    desc.product_id = kXbox360Product;
    desc.name = "Virtual Xbox 360 Pad";
    deviceIndex = SDL_JoystickAttachVirtualEx(&desc);
    if (deviceIndex < 0) {
        failure = QString::fromUtf8(SDL_GetError());
        return;
    }
    joystick = SDL_JoystickOpen(deviceIndex);
    controller = joystick != nullptr ? SDL_GameControllerOpen(deviceIndex) : nullptr;
    if (controller == nullptr) {
        failure = QString::fromUtf8(SDL_GetError());
    }
}

VirtualGamepad::~VirtualGamepad() {
    if (controller != nullptr) {
        SDL_GameControllerClose(controller);
    }
    if (joystick != nullptr) {
        SDL_JoystickClose(joystick);
    }
    if (deviceIndex >= 0) {
        SDL_JoystickDetachVirtual(deviceIndex);
    }
    if (holdsControllers) {
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
}

bool VirtualGamepad::setButton(const QString& name, bool down) {
    const SDL_GameControllerButton button = buttonNamed(name);
    if (controller == nullptr || button == SDL_CONTROLLER_BUTTON_INVALID) {
        return false;
    }
    const SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForButton(controller, button);
    switch (bind.bindType) {
    case SDL_CONTROLLER_BINDTYPE_BUTTON:
        return SDL_JoystickSetVirtualButton(joystick, bind.value.button, down ? 1 : 0) == 0;
    case SDL_CONTROLLER_BINDTYPE_HAT:
        return SDL_JoystickSetVirtualHat(joystick, bind.value.hat.hat,
                                         Uint8(down ? bind.value.hat.hat_mask : SDL_HAT_CENTERED)) == 0;
    default:
        return false;
    }
}

int VirtualGamepad::buttonState(const QString& name) const {
    const SDL_GameControllerButton button = buttonNamed(name);
    if (controller == nullptr || button == SDL_CONTROLLER_BUTTON_INVALID) {
        return -1;
    }
    return SDL_GameControllerGetButton(controller, button);
}
