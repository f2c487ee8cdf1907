export default class WindowOriginsExtension extends Extension {
    enable() {
        this._origins = new WindowOrigins();
        this._origins.enable();
    }

    disable() {
        this._origins?.disable();
        this._origins = null;
    }
}
