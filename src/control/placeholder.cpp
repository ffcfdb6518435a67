namespace control { void placeholder() {} }
