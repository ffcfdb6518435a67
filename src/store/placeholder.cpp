namespace store { void placeholder() {} }
