namespace env { void placeholder() {} }
