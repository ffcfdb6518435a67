namespace runtime { void placeholder() {} }
