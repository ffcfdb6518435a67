namespace agent { void placeholder() {} }
