export const SIZE = [1920, 1080];
