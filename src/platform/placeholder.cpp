namespace platform { void placeholder() {} }
