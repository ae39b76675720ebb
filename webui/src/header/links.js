// The maker's addresses the About dialog opens. The native side opens only addresses on the
// maker's site (https://tarnwick.com/ or https://www.tarnwick.com/).
const site = 'https://tarnwick.com/';
const support = 'https://tarnwick.com/support/';
const campaign = 'utm_source=VELLARIS&utm_medium=plugin&utm_content=about_panel';

const link = (address) => ({ url: `${address}?${campaign}`, text: address.replace(/^https:\/\//, '').replace(/\/$/, '') });

export const siteLink = link(site);
export const supportLink = link(support);
