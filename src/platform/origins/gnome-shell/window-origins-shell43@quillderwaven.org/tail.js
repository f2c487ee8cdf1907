function init() {
    return new WindowOrigins();
}
