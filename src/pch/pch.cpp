// Gives this otherwise empty translation unit one external symbol, a function that does nothing.
void qm_pch_anchor() {}
