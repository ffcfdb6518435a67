namespace acp { void placeholder() {} }
